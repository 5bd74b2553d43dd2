// The 18-byte PCM format record (the WAVEFORMATEX layout, little-endian) by which every
// decoder describes its output and every encoder is configured.
#pragma once

#include <cstdint>

namespace velmo::engine {

#pragma pack(push, 1)
struct PcmFormat {
  uint16_t formatTag = 1;  // 1 = PCM
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;  // blockAlign * samplesPerSec
  uint16_t blockAlign = 0;      // channels * bitsPerSample / 8
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;  // 0 for PCM; other tags may carry that many bytes after the record
};
#pragma pack(pop)
static_assert(sizeof(PcmFormat) == 18, "the format record is 18 bytes");

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// A plain PCM record for the given layout.
inline PcmFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  PcmFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  f.avgBytesPerSec = f.blockAlign * rate;
  f.extraSize = 0;
  return f;
}

}  // namespace velmo::engine
