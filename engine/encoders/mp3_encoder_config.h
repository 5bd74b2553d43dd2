// How the MP3 writer configures its two libraries from the source format and the quality
// value: the LAME-style library's configuration record and the GOGO library's item sequence.
// Pure functions, so every case can be checked without encoding.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/gogo/gogo_api.h"
#include "codecs/lame/lame_enc_api.h"
#include "engine/core/pcm_format.h"
#include "engine/encoders/quality_value.h"

namespace velmo::engine {

// The configuration record for `format` at `quality`, the encoder's quality number (a preset
// code, or a custom bit rate in bits per second, see QualityValue); `forceLameCbr` is the
// user's ForceLameCBR switch.
VlmBeConfig BuildLameConfig(const PcmFormat& format, uint32_t quality, bool forceLameCbr);

struct GogoSetting {
  MPARAM item;
  UPARAM value1;
  UPARAM value2;
  bool operator==(const GogoSetting&) const = default;
};

// The MPGE_setConfigure calls, in order, for `format` at `quality`; item 1 carries `input`.
std::vector<GogoSetting> BuildGogoSettings(const PcmFormat& format, uint32_t quality,
                                           const GogoInputRecord* input);

}  // namespace velmo::engine
