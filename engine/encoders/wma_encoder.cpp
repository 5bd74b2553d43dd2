/*
 * Drives the WMA writer component held in writer_. DoOpen creates it and opens the target.
 * DoSetFormat picks one of its three format operations through ChooseFormat, DoSetTagData passes
 * the tags on as header attributes, DoWrite forwards sample blocks and DoClose finishes and
 * releases it. Each call checks writer_ first, so every call after a failed open or a close
 * returns a failure code.
 */
#include "engine/encoders/wma_encoder.h"

#include <array>

#include "common/format_code.h"
#include "common/version.h"
#include "engine/core/codec_result.h"
#include "engine/core/settings.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

// Pairs a TagRecord member, reached through a member pointer, with the attribute name it is
// written under, so DoSetTagData can walk the table instead of naming each field.
struct AttributeField {
  std::string tags::TagRecord::*field;
  const char16_t* name;
};

// The attributes written, in this order, each only when its field is set; "WM/Encoder" follows
// them always.
constexpr std::array<AttributeField, 9> kAttributeFields{{
    {&tags::TagRecord::title, u"Title"},
    {&tags::TagRecord::artist, u"Author"},
    {&tags::TagRecord::album, u"WM/AlbumTitle"},
    {&tags::TagRecord::genre, u"WM/Genre"},
    {&tags::TagRecord::year, u"WM/Year"},
    {&tags::TagRecord::track, u"WM/TrackNumber"},
    {&tags::TagRecord::comment, u"Description"},
    {&tags::TagRecord::copyright, u"Copyright"},
    {&tags::TagRecord::url, u"WM/PromotionURL"},
}};

// The quality of each preset at 44100 Hz stereo, where quality-based formats exist.
constexpr std::array<float, 3> kPresetQualities{0.1f, 0.5f, 0.74f};

}  // namespace

CWMAEncoder::~CWMAEncoder() {
  Close();
  writer_.Release();
}

// Example: forceCbr with quality 128000 gives kCbrV7 at rate 128000; 44100 Hz stereo with quality
// 1 gives kVbr at 0.5; 48000 Hz stereo with quality 1 falls through to kCbr with rate 1, which is
// preset 1.
CWMAEncoder::FormatChoice CWMAEncoder::ChooseFormat(const PcmFormat& format, uint32_t quality, bool forceCbr) {
  if (forceCbr) return {FormatCall::kCbrV7, quality, 0.0f};
  if (format.samplesPerSec == 44100 && format.channels == 2 && quality < kPresetQualities.size()) {
    return {FormatCall::kVbr, 0, kPresetQualities[quality]};
  }
  // Presets reach the component as preset numbers, custom values as bits per second.
  return {FormatCall::kCbr, quality, 0.0f};
}

std::string CWMAEncoder::EncoderAttribute(const std::string& encoder) {
  // Example: an empty text or any text starting with kProductCaption gives kVersionLiteral; any
  // other encoder name is kept as it is.
  if (encoder.empty() || encoder.starts_with(kProductCaption)) return kVersionLiteral;
  return encoder;
}

int CWMAEncoder::DoOpen(const char* path) {
  // Dropping any earlier writer first means a failed reopen leaves no writer from the previous
  // file behind.
  writer_.Release();
  if (path == nullptr) return kCodecFailed;
  if (PrepareTarget(path) == kCodecSkipped) return kCodecSkipped;
  if (!writer_.Create(wma::CLSID_Wma9Writer, wma::IID_IWma9Writer)) return kCodecFailed;
  const std::u16string widePath = text::PathFromLocal(path);
  if (writer_->Open(widePath.c_str()) != com::S_OK) {
    // Releasing after a failed open makes every later call report failure instead of driving a
    // writer with no file.
    writer_.Release();
    return kCodecFailed;
  }
  return kCodecOk;
}

int CWMAEncoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (!writer_ || format == nullptr) return kCodecFailed;
  const FormatChoice choice = ChooseFormat(*format, quality, settings::ForceWma9CBR() != 0);
  // Starting from E_FAIL means a FormatCall value the switch does not match reports failure.
  com::HRESULT hr = com::E_FAIL;
  switch (choice.call) {
    case FormatCall::kCbrV7: hr = writer_->SetFormatCbrV7(format, choice.rate); break;
    case FormatCall::kVbr: hr = writer_->SetFormatVbr(format, choice.quality); break;
    case FormatCall::kCbr: hr = writer_->SetFormatCbr(format, choice.rate); break;
  }
  return com::FAILED(hr) ? kCodecFailed : kCodecOk;
}

int CWMAEncoder::DoSetTagData(const tags::TagRecord* tags) {
  if (!writer_ || tags == nullptr) return kCodecFailed;
  // The results are not examined: a tag the component refuses does not stop the file.
  for (const AttributeField& f : kAttributeFields) {
    const std::string& value = tags->*f.field;
    if (!value.empty()) writer_->SetAttribute(f.name, text::Utf8ToUtf16Lossy(value).c_str());
  }
  writer_->SetAttribute(u"WM/Encoder", text::Utf8ToUtf16Lossy(EncoderAttribute(tags->encoder)).c_str());
  return kCodecOk;
}

int32_t CWMAEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (!writer_) return kWriteFailed;
  if (com::FAILED(writer_->Write(buffer, bytes, nullptr))) return kWriteFailed;
  // The component accepts an unsigned 32-bit count but the result is signed, so a block above
  // INT32_MAX bytes is reported as INT32_MAX.
  return static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
}

int CWMAEncoder::DoClose() {
  // The writer is released whatever Close reports, so a second DoClose finds no writer and returns
  // kCodecFailed.
  const bool finished = writer_ && com::SUCCEEDED(writer_->Close());
  writer_.Release();
  return finished ? kCodecOk : kCodecFailed;
}

VELMO_REGISTER_ENCODER(kFormatWma, CWMAEncoder)

}  // namespace velmo::engine
