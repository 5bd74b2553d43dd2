// Range coder that writes the byte stream the Monkey's Audio frame decoder reads: a 31-bit
// low end with byte-wise carry propagation, 8-bit renormalisation below 2^23, and an
// ignored leading byte. Every symbol is coded with the interval width the decoder computes
// (range / total or range >> shift, times the symbol width), so both sides stay in step.
#pragma once

#include <cstdint>
#include <vector>

namespace velmo::mac {

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  // A symbol occupying [low, low + width) of `total` equal parts of the current range.
  void EncodeFreq(uint32_t total, uint32_t width, uint32_t low);
  // The same with 2^shift parts.
  void EncodeShift(int shift, uint32_t width, uint32_t low);
  // Writes the bytes that pin down the final interval; the decoder reads exactly up to them.
  void Finish();

 private:
  void Normalize();
  void ShiftByte();

  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 1u << 31;
  uint32_t buffer_ = 0;   // the byte not yet written (a carry may still reach it)
  uint32_t pending_ = 0;  // 0xFF bytes after it that a carry would turn into 0x00
};

}  // namespace velmo::mac
