// Turns the LAME-style configuration record into libmp3lame settings.
#pragma once

#include <lame/lame.h>

#include "codecs/lame/lame_enc_api.h"

namespace velmo::codecs {

// Input channel count the record describes: 1 for mono mode, otherwise 2.
int InputChannels(const VlmBeConfig& config);

// Applies the record to a fresh libmp3lame instance (before lame_init_params). Returns a
// kBeErr... code: kBeErrSuccessful, or the reason the record is refused.
uint32_t ApplyBeConfig(const VlmBeConfig& config, lame_global_flags* lame);

}  // namespace velmo::codecs
