// The encoder of Ogg Vorbis targets (FormatCode 4): the Ogg Vorbis writer component does the
// encoding; this class drives it through IOggWriter. The presets are quality-based encodings,
// a custom value a managed bit rate; tags become Vorbis comments before the first PCM block.
#pragma once

#include <cstdint>

#include "codecs/ogg/ogg_vorbis_api.h"
#include "engine/core/component_binding.h"
#include "engine/encoders/encoder.h"

namespace velmo::engine {

class COGGEncoder final : public CEncoder {
 public:
  COGGEncoder() = default;
  ~COGGEncoder() override;

  int DoOpen(const char* path) override;
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  int DoSetTagData(const tags::TagRecord* tags) override;
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  int DoClose() override;

  // The quality of a preset (0 low, 1 normal, 2 high); a negative value for a custom value,
  // which is a bit rate in bits per second.
  static float PresetQuality(uint32_t quality);

 private:
  ComponentBinding<ogg::IOggWriter> writer_;
};

}  // namespace velmo::engine
