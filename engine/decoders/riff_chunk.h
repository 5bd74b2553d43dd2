// Little-endian fields, chunk identifiers and the WAVE format constants shared by the RIFF
// reader, the WAV decoder and the WAV encoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace velmo::engine::riff {

constexpr uint32_t FourCC(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

inline constexpr uint32_t kRiffId = FourCC("RIFF");
inline constexpr uint32_t kWaveId = FourCC("WAVE");
inline constexpr uint32_t kFmtId = FourCC("fmt ");
inline constexpr uint32_t kDataId = FourCC("data");

// A chunk header: four-byte id and the 32-bit size of the body that follows it.
inline constexpr uint32_t kChunkHeaderBytes = 8;
// A size field of all ones: the writer could not go back to fill it in (a stream written
// to a pipe); the chunk runs to the end of the file.
inline constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

// WAVE_FORMAT_EXTENSIBLE: the record is followed by 22 extra bytes (valid bits per sample,
// the channel mask, the sub-format GUID). Its body is at least kExtensibleFmtBytes long and
// its sub-format GUID starts at kExtensibleSubFormatOffset.
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint16_t kExtensibleExtraBytes = 22;
inline constexpr uint32_t kExtensibleFmtBytes = 40;
inline constexpr uint32_t kExtensibleSubFormatOffset = 24;
// The sub-format GUID of integer PCM (KSDATAFORMAT_SUBTYPE_PCM) as stored in the file.
inline constexpr std::array<uint8_t, 16> kSubFormatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                          0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                          0x00, 0x38, 0x9B, 0x71};

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// True when a "fmt " body (of `size` readable bytes) is WAVE_FORMAT_EXTENSIBLE with an
// integer PCM sub-format: such a file holds plain PCM samples.
inline bool IsExtensiblePcm(const uint8_t* fmt, uint64_t size) {
  if (size < kExtensibleFmtBytes || LoadLe16(fmt) != kWaveFormatExtensible) return false;
  if (LoadLe16(fmt + 16) < kExtensibleExtraBytes) return false;
  return std::memcmp(fmt + kExtensibleSubFormatOffset, kSubFormatPcm.data(),
                     kSubFormatPcm.size()) == 0;
}

// The speaker positions of the usual layout of `channels` channels, in the order the samples
// are interleaved (front left, front right, front centre, low frequency, back left and right,
// back centre, side left and right, as FLAC and the common players arrange them); 0
// ("not given") for more than eight channels.
constexpr uint32_t StandardChannelMask(uint32_t channels) {
  constexpr uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  return channels < 9 ? kMasks[channels] : 0;
}

}  // namespace velmo::engine::riff
