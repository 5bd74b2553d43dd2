/*
 * Converts the PCM layouts accepted for MP3 into the forms the encoders take. Mp3PcmKindOf maps a
 * format record to a kind and BytesPerSample gives its width. SampleAt reads one sample of any
 * kind on the 16-bit scale, and ToFloatPlanes and FloatToS32 walk interleaved input through it,
 * while U8ToS16 widens 8-bit samples directly.
 */
#include "engine/encoders/mp3_pcm_input.h"

#include <cmath>
#include <cstring>

namespace velmo::engine {
namespace {

float SampleAt(Mp3PcmKind kind, const uint8_t* p) {
  switch (kind) {
    // 8-bit input is offset binary: 0 gives -32768, 128 gives 0 and 255 gives 32512.
    case Mp3PcmKind::U8: return static_cast<float>((int(p[0]) - 128) * 256);
    case Mp3PcmKind::S16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case Mp3PcmKind::S24: {
      // The three little-endian bytes fill the top of a 32-bit word, so the arithmetic shift by 8
      // sign-extends. Dividing by 256 keeps the low 8 bits as a fraction, e.g. bytes 00 00 80 give
      // -8388608, then -32768.0.
      int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                       (uint32_t(p[2]) << 24));
      return static_cast<float>(v >> 8) / 256.0f;
    }
    case Mp3PcmKind::S32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      // Dividing by 65536 maps 32-bit full scale to ±32768. The division by a power of two is
      // exact in double before rounding to float.
      return static_cast<float>(static_cast<double>(v) / 65536.0);
    }
    case Mp3PcmKind::F32: {
      float v;
      std::memcpy(&v, p, 4);
      // Float full scale is 1.0, scaled to 32768. NaN and infinities become 0.
      return std::isfinite(v) ? v * 32768.0f : 0.0f;
    }
    case Mp3PcmKind::F64: {
      double v;
      std::memcpy(&v, p, 8);
      return std::isfinite(v) ? static_cast<float>(v * 32768.0) : 0.0f;
    }
  }
  return 0;
}

}  // namespace

std::optional<Mp3PcmKind> Mp3PcmKindOf(const PcmFormat& f) {
  // Only mono and stereo with a nonzero rate pass, whatever the sample layout.
  if (f.channels < 1 || f.channels > 2 || f.samplesPerSec == 0) return std::nullopt;
  if (f.formatTag == kWaveFormatPcm) {
    switch (f.bitsPerSample) {
      case 8: return Mp3PcmKind::U8;
      case 16: return Mp3PcmKind::S16;
      case 24: return Mp3PcmKind::S24;
      case 32: return Mp3PcmKind::S32;
      default: return std::nullopt;
    }
  }
  if (f.formatTag == kWaveFormatIeeeFloat) {
    if (f.bitsPerSample == 32) return Mp3PcmKind::F32;
    if (f.bitsPerSample == 64) return Mp3PcmKind::F64;
  }
  return std::nullopt;
}

size_t BytesPerSample(Mp3PcmKind kind) {
  switch (kind) {
    case Mp3PcmKind::U8: return 1;
    case Mp3PcmKind::S16: return 2;
    case Mp3PcmKind::S24: return 3;
    case Mp3PcmKind::S32: return 4;
    case Mp3PcmKind::F32: return 4;
    case Mp3PcmKind::F64: return 8;
  }
  return 0;
}

void U8ToS16(const uint8_t* in, size_t samples, int16_t* out) {
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((int(in[i]) - 128) * 256);
}

void ToFloatPlanes(Mp3PcmKind kind, const uint8_t* in, size_t frames, int channels, float* left,
                   float* right) {
  const size_t width = BytesPerSample(kind);
  const size_t stride = width * static_cast<size_t>(channels);
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = in + i * stride;
    left[i] = SampleAt(kind, p);
    // With one channel the stride equals the sample width and only left is filled.
    if (channels == 2 && right != nullptr) right[i] = SampleAt(kind, p + width);
  }
}

void FloatToS32(Mp3PcmKind kind, const uint8_t* in, size_t samples, int32_t* out) {
  const size_t width = BytesPerSample(kind);
  for (size_t i = 0; i < samples; ++i) {
    // The 16-bit scale times 65536 gives the 32-bit scale, e.g. float input 1.0 becomes 32768 ×
    // 65536 = 2^31, which the clamp limits to 2147483647.
    double v = SampleAt(kind, in + i * width) * 65536.0;
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    out[i] = static_cast<int32_t>(v);
  }
}

}  // namespace velmo::engine
