// One Monkey's Audio frame (file version 3.99) from PCM samples: stereo decorrelation, the
// adaptive predictor, the level's cascade of sign-LMS filters, and the adaptive range coding
// of the residuals. Each stage computes the exact inverse of what the decoder does, with the
// decoder's integer widths and wrap-arounds, so decoding gives back the input bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::mac {

inline constexpr int kFileVersion = 3990;
inline constexpr uint32_t kBlocksPerFrame = 73728;
inline constexpr uint32_t kBlocksPerFrameExtraHigh = 73728 * 4;

// Levels the encoder writes: 1000 fast, 2000 normal, 3000 high, 4000 extra high.
bool IsEncoderLevel(int level);
uint32_t BlocksPerFrameForLevel(int level);

struct FrameSamples {
  // Channel 0 (and 1 for stereo), `blocks` signed samples each (8-bit PCM already centred).
  const int32_t* channel[2] = {nullptr, nullptr};
  int channels = 0;
  int bits = 16;
  uint32_t blocks = 0;
  uint32_t crc = 0;  // CRC-32 of the frame's PCM bytes as they will be decoded
};

// Appends the frame as it is stored in the file: the 32-bit words of the coded stream, each
// written little-endian, padded to a whole word.
void EncodeFrame(const FrameSamples& frame, int level, std::vector<uint8_t>& out);

}  // namespace velmo::mac
