// The encoder of WMA targets (FormatCode 3): the WMA support module's writer component does
// the encoding; this class drives it through IWma9Writer. It chooses the component's constant
// bit rate or quality-based profile from the quality value, the source format and the
// ForceWma9CBR setting, and hands the tags over as header attributes before the first block.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component_binding.h"
#include "engine/encoders/encoder.h"
#include "wma/wma9_writer_api.h"

namespace velmo::engine {

class CWMAEncoder final : public CEncoder {
 public:
  CWMAEncoder() = default;
  ~CWMAEncoder() override;

  int DoOpen(const char* path) override;
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  int DoSetTagData(const tags::TagRecord* tags) override;
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  int DoClose() override;

  // Which of the component's format operations a request goes to, and with what.
  enum class FormatCall { kCbr, kVbr, kCbrV7 };
  struct FormatChoice {
    FormatCall call;
    uint32_t rate;  // kCbr, kCbrV7: preset 0..2 or bits per second
    float quality;  // kVbr
    bool operator==(const FormatChoice&) const = default;
  };
  static FormatChoice ChooseFormat(const PcmFormat& format, uint32_t quality, bool forceCbr);

  // The "WM/Encoder" text for a record's encoder field: the field itself, unless it is empty
  // or names this product (any version); then this version.
  static std::string EncoderAttribute(const std::string& encoder);

 private:
  ComponentBinding<wma::IWma9Writer> writer_;
};

}  // namespace velmo::engine
