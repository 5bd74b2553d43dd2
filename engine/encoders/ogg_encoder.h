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

  // The Vorbis quality of a preset code (low 0.0, normal 0.5, high 0.8).
  static float PresetQuality(uint32_t presetCode);

 private:
  ComponentBinding<ogg::IOggWriter> writer_;
};

}  // namespace velmo::engine
