// The PCM layouts the MP3 writer takes and the sample conversions its libraries need. Sample
// widths above 16 bits keep their precision: the float form carries 24 significant bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/core/pcm_format.h"

namespace velmo::engine {

enum class Mp3PcmKind { U8, S16, S24, S32, F32, F64 };

// The layout of a format record: integer PCM of 8, 16, 24 or 32 bits or IEEE float of 32 or
// 64 bits, one or two channels; nullopt for anything else.
std::optional<Mp3PcmKind> Mp3PcmKindOf(const PcmFormat& format);

size_t BytesPerSample(Mp3PcmKind kind);

// 8-bit unsigned to 16-bit: (b - 128) * 256.
void U8ToS16(const uint8_t* in, size_t samples, int16_t* out);

// Interleaved input to one float array per channel on the 16-bit scale (32767 is full scale;
// fractions keep the extra precision). `right` may be null for one channel.
void ToFloatPlanes(Mp3PcmKind kind, const uint8_t* in, size_t frames, int channels, float* left,
                   float* right);

// IEEE float input to 32-bit integer samples (clamped), for libraries that take integers.
void FloatToS32(Mp3PcmKind kind, const uint8_t* in, size_t samples, int32_t* out);

}  // namespace velmo::engine
