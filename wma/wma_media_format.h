// A codec format as the WMA writer's codec search sees it: the media type's format block (a
// wave format record followed by its extra bytes), whether that block is a wave format at all,
// and whether the format is a quality-based (variable bit rate) one.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/pcm_format.h"

namespace velmo::wma {

// The format tag of Windows Media Audio 9 (version 2 of the bit stream).
inline constexpr uint16_t kWaveFormatWma2 = 0x161;

struct MediaFormat {
  bool isWaveFormat = true;   // the format type is the wave format record
  bool vbr = false;           // a quality-based format: its quality sits in the lowest byte
                              // of the average bytes per second
  std::vector<uint8_t> wave;  // 18-byte record + extraSize bytes

  // The 18-byte record at the start of `wave`; nullopt when the block is shorter, or shorter
  // than the extra bytes it announces.
  std::optional<engine::PcmFormat> Header() const {
    engine::PcmFormat header;
    if (wave.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, wave.data(), sizeof header);
    if (wave.size() < sizeof header + header.extraSize) return std::nullopt;
    return header;
  }
};

// Builds a format block from a record and its extra bytes (extraSize is set from them).
inline std::vector<uint8_t> MakeWaveBlock(engine::PcmFormat header, const std::vector<uint8_t>& extra) {
  header.extraSize = static_cast<uint16_t>(extra.size());
  std::vector<uint8_t> block(sizeof header);
  std::memcpy(block.data(), &header, sizeof header);
  block.insert(block.end(), extra.begin(), extra.end());
  return block;
}

}  // namespace velmo::wma
