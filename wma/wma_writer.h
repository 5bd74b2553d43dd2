// The WMA writer component (Wma9Writer): PCM from the engine into a WMA file. It builds the
// output profile by searching the codec formats for a bit rate (constant bit rate, with preset
// bit rates by sample rate and channel count) or a quality (variable bit rate), puts the
// attributes into the header, and time-stamps each block of PCM. Errors the file sink reports
// while writing arrive through the status callback and are returned by the next Write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/com_object.h"
#include "wma/wm_status_callback.h"
#include "wma/wma9_writer_api.h"
#include "wma/wma_file_writer.h"

namespace velmo::wma {

class Wma9Writer final : public com::Object<com::Facet<IWma9Writer, IID_IWma9Writer>,
                                             com::Facet<IWMStatusCallback, IID_IWMStatusCallback>> {
 public:
  Wma9Writer();

  // IWma9Writer
  com::HRESULT Open(const com::WCHAR* path) override;
  com::HRESULT OpenHandle(intptr_t handle) override;
  com::HRESULT SetFormatCbr(const engine::PcmFormat* format, uint32_t rate) override;
  com::HRESULT SetFormatVbr(const engine::PcmFormat* format, float quality) override;
  com::HRESULT SetFormatCbrV7(const engine::PcmFormat* format, uint32_t rate) override;
  com::HRESULT SetAttribute(const com::WCHAR* name, const com::WCHAR* value) override;
  com::HRESULT Write(const void* data, uint32_t size, uint32_t* written) override;
  com::HRESULT Close() override;

  // IWMStatusCallback: an error status is kept for the next Write; others are ignored.
  com::HRESULT OnStatus(WMT_STATUS status, com::HRESULT hr, WMT_ATTR_DATATYPE type, uint8_t* value,
                        void* context) override;

  // The milliseconds of audio passed on so far (the next block's time stamp).
  uint64_t WrittenTime() const { return writtenTime_; }

 private:
  ~Wma9Writer() override;

  com::HRESULT SetConstantBitrate(const engine::PcmFormat* format, uint32_t rate, uint32_t version);
  // Gives the profile to the writer and the PCM format to its input.
  com::HRESULT UseProfile(const WmaProfile& profile, const engine::PcmFormat& format);

  std::unique_ptr<WmaFileWriter> writer_;
  bool notWriting_ = true;
  uint32_t inputBytesPerSecond_ = 0;
  uint64_t writtenTime_ = 0;
  StatusRegistration* registration_ = nullptr;
  // Written by the sink's callback, read by Write.
  std::atomic<bool> errorSeen_{false};
  std::atomic<com::HRESULT> errorCode_{com::S_OK};
};

}  // namespace velmo::wma
