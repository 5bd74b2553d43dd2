/*
 * Wma9Writer wraps one WmaFileWriter per opened path. Open deletes whatever is at the path and
 * creates the writer. SetFormatCbr, SetFormatCbrV7 and SetFormatVbr then build a profile from the
 * encoder catalog and give input 0 the PCM format. The first Write begins writing and registers
 * for the sink's status callbacks. Each Write after that stamps its block with the milliseconds
 * accumulated so far. Close ends writing and unregisters, and every public call runs inside
 * Guarded.
 */
#include "wma/wma_writer.h"

#include <unistd.h>

#include <new>
#include <string_view>

#include "platform/text.h"
#include "wma/wma_codec_catalog.h"
#include "wma/wma_module.h"
#include "wma/wma_profile.h"

namespace velmo::wma {
namespace {

// Runs one operation of the interface: running out of memory becomes E_OUTOFMEMORY, as no
// exception may leave a component.
template <class Operation>
com::HRESULT Guarded(Operation&& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

// size × 1000 ÷ bytes per second, rounded to the nearest millisecond.
uint64_t BlockMilliseconds(uint32_t size, uint32_t bytesPerSecond) {
  if (bytesPerSecond == 0) return 0;
  // Adding half the divisor rounds to nearest, and the 64-bit product keeps size × 1000 from
  // overflowing; 4410 bytes at 176400 bytes per second gives (4410000 + 88200) / 176400 = 25 ms.
  return (uint64_t{size} * 1000 + bytesPerSecond / 2) / bytesPerSecond;
}

}  // namespace

Wma9Writer::Wma9Writer() : Object(&Module()) {}

Wma9Writer::~Wma9Writer() {
  // Released without Close: the file stays unfinished, and the sink calls back no more.
  if (writer_ && registration_ != nullptr) registration_->Unadvise(this, nullptr);
}

com::HRESULT Wma9Writer::Open(const com::WCHAR* path) {
  return Guarded([&]() -> com::HRESULT {
    // If Close fails it returns early with writer_ still set, and the reset below then discards
    // that writer.
    if (writer_) Close();
    // A writer whose Close failed goes now, with its sink's registration.
    writer_.reset();
    registration_ = nullptr;
    notWriting_ = true;
    if (path == nullptr) return com::E_POINTER;
    // Whatever is at the path goes; failures are ignored (usually there is nothing).
    if (const auto local = text::PathToLocal(std::u16string_view(path)); local && !local->empty()) {
      unlink(local->c_str());
    }
    auto writer = std::make_unique<WmaFileWriter>();
    const com::HRESULT hr = writer->SetOutputFilename(path);
    if (com::FAILED(hr)) return hr;
    writer_ = std::move(writer);
    return com::S_OK;
  });
}

com::HRESULT Wma9Writer::OpenHandle(intptr_t) { return com::E_NOTIMPL; }

com::HRESULT Wma9Writer::SetFormatCbr(const engine::PcmFormat* format, uint32_t rate) {
  return SetConstantBitrate(format, rate, kProfileVersion9);
}

com::HRESULT Wma9Writer::SetFormatCbrV7(const engine::PcmFormat* format, uint32_t rate) {
  return SetConstantBitrate(format, rate, kProfileVersion7);
}

com::HRESULT Wma9Writer::SetConstantBitrate(const engine::PcmFormat* format, uint32_t rate, uint32_t version) {
  return Guarded([&]() -> com::HRESULT {
    if (!writer_) return NS_E_INVALID_REQUEST;
    if (format == nullptr) return com::E_POINTER;
    inputBytesPerSecond_ = format->avgBytesPerSec;
    ListCatalog catalog(WmaEncoderFormats());
    // A rate of 2 or less selects a preset profile; any larger value is taken as the bit rate to
    // search for.
    const ProfileResult profile =
        rate <= 2 ? BuildPresetProfile(catalog, rate, format->channels, format->samplesPerSec, version)
                  : BuildCbrProfile(catalog, rate, format->channels, format->samplesPerSec, version);
    if (com::FAILED(profile.status)) return profile.status;
    return UseProfile(profile.profile, *format);
  });
}

com::HRESULT Wma9Writer::SetFormatVbr(const engine::PcmFormat* format, float quality) {
  return Guarded([&]() -> com::HRESULT {
    if (!writer_) return NS_E_INVALID_REQUEST;
    if (format == nullptr) return com::E_POINTER;
    inputBytesPerSecond_ = format->avgBytesPerSec;
    ListCatalog catalog(WmaEncoderFormats());
    const ProfileResult profile = BuildVbrProfile(catalog, quality, format->channels, format->samplesPerSec);
    if (com::FAILED(profile.status)) return profile.status;
    return UseProfile(profile.profile, *format);
  });
}

com::HRESULT Wma9Writer::UseProfile(const WmaProfile& profile, const engine::PcmFormat& format) {
  com::HRESULT hr = writer_->SetProfile(profile);
  if (com::FAILED(hr)) return hr;
  uint32_t inputs = 0;
  hr = writer_->GetInputCount(&inputs);
  if (com::FAILED(hr)) return hr;
  return writer_->SetInputFormat(0, format);
}

com::HRESULT Wma9Writer::SetAttribute(const com::WCHAR* name, const com::WCHAR* value) {
  return Guarded([&]() -> com::HRESULT {
    if (!writer_) return NS_E_INVALID_REQUEST;
    if (name == nullptr || value == nullptr) return com::E_POINTER;
    return writer_->SetAttribute(0, name, value);
  });
}

com::HRESULT Wma9Writer::Write(const void* data, uint32_t size, uint32_t* written) {
  return Guarded([&]() -> com::HRESULT {
    if (!writer_) return NS_E_INVALID_REQUEST;
    if (notWriting_) {
      com::HRESULT hr = writer_->BeginWriting();
      if (com::FAILED(hr)) return hr;
      writtenTime_ = 0;
      notWriting_ = false;
      // The registration is kept so that Close and the destructor can Unadvise this object from
      // the same sink.
      registration_ = &writer_->Sink();
      hr = registration_->Advise(this, nullptr);
      if (com::FAILED(hr)) return hr;
      // A new writing session starts with no error recorded.
      errorSeen_ = false;
      errorCode_ = com::S_OK;
    }
    // Once the sink has reported an error, every later Write returns that code without writing
    // until the writer is closed or reopened.
    if (errorSeen_) return errorCode_;
    // Milliseconds times 10000 give 100 ns units, so a 25 ms time stamp becomes 250000.
    const com::HRESULT hr = writer_->WriteSample(0, writtenTime_ * 10000, data, size);
    if (com::FAILED(hr)) return hr;
    // Each block's rounded length adds up: the time stamps carry the rounding.
    writtenTime_ += BlockMilliseconds(size, inputBytesPerSecond_);
    if (written != nullptr) *written = size;
    return com::S_OK;
  });
}

com::HRESULT Wma9Writer::Close() {
  return Guarded([&]() -> com::HRESULT {
    // EndWriting is only needed once writing has begun. On failure the writer and its registration
    // stay, and a later Open or the destructor unregisters.
    if (writer_ && !notWriting_) {
      const com::HRESULT hr = writer_->EndWriting();
      if (com::FAILED(hr)) return hr;
      if (registration_ != nullptr) registration_->Unadvise(this, nullptr);
    }
    registration_ = nullptr;
    writer_.reset();
    notWriting_ = true;
    return com::S_OK;
  });
}

com::HRESULT Wma9Writer::OnStatus(WMT_STATUS status, com::HRESULT hr, WMT_ATTR_DATATYPE, uint8_t*, void*) {
  if (status == WMT_ERROR) {
    // A later error overwrites an earlier one, so Write returns the most recent error.
    errorCode_ = hr;
    errorSeen_ = true;
  }
  return com::S_OK;
}

}  // namespace velmo::wma
