/*
 * Range coder that appends bytes to out_. low_ is kept in 31 bits and the top byte is delayed in
 * buffer_. A run of bytes whose final value depends on a later carry is counted in pending_.
 */
#include "codecs/mac/ape_range_encoder.h"

namespace velmo::mac {
namespace {
constexpr uint32_t kTop = 1u << 31;
constexpr uint32_t kBottom = kTop >> 8;
constexpr int kShiftBits = 23;
}  // namespace

void RangeEncoder::ShiftByte() {
  // With no carry possible, buffer_ and the pending 0xFF bytes are emitted. When a carry reached
  // bit 31, buffer_ + 1 is emitted and pending bytes become 0x00. Otherwise the byte stays
  // undecided.
  if (low_ < (0xFFu << kShiftBits)) {
    out_.push_back(static_cast<uint8_t>(buffer_));
    for (; pending_ != 0; --pending_) out_.push_back(0xFF);
    buffer_ = low_ >> kShiftBits;
  } else if ((low_ & kTop) != 0) {
    out_.push_back(static_cast<uint8_t>(buffer_ + 1));
    for (; pending_ != 0; --pending_) out_.push_back(0x00);
    buffer_ = (low_ >> kShiftBits) & 0xFF;
  } else {
    ++pending_;
  }
  range_ <<= 8;
  low_ = (low_ << 8) & (kTop - 1);
}

void RangeEncoder::Normalize() {
  while (range_ <= kBottom) ShiftByte();
}

void RangeEncoder::EncodeFreq(uint32_t total, uint32_t width, uint32_t low) {
  Normalize();
  // range_ is kept above 2^23 by Normalize, so part is nonzero for totals up to 2^16.
  const uint32_t part = range_ / total;
  low_ += part * low;
  range_ = part * width;
}

void RangeEncoder::EncodeShift(int shift, uint32_t width, uint32_t low) {
  Normalize();
  const uint32_t part = range_ >> shift;
  low_ += part * low;
  range_ = part * width;
}

// Flushes every byte of low_ and then the delayed byte with any pending run.
void RangeEncoder::Finish() {
  for (int i = 0; i < 4; ++i) ShiftByte();
  out_.push_back(static_cast<uint8_t>(buffer_));
  for (; pending_ != 0; --pending_) out_.push_back(0xFF);
}

}  // namespace velmo::mac
