/*
 * Codes one frame of int32 samples into the stored form of a Monkey's Audio frame. Stereo samples
 * are first turned into a difference and a mid value. The Predictor's inverse then yields
 * residuals, and the level's LMS cascade is undone on them in reverse order. The residuals are
 * range coded with an adaptive Rice-style split. Predictor and filter state is built fresh for
 * each frame, so frames code independently. The coded stream starts with a CRC word and possibly a
 * frame-code word, and each 32-bit word is byte-swapped on output.
 */
#include "codecs/mac/ape_frame_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/mac/ape_range_encoder.h"

namespace velmo::mac {
namespace {

// kHistorySize is the length of the rolling buffers before they are rewound. kPredictorSize is how
// many trailing predictor slots are kept across a rewind.
constexpr int kHistorySize = 512;
constexpr int kPredictorOrder = 8;
constexpr int kPredictorSize = 50;
constexpr int kYDelayA = 18 + kPredictorOrder * 4;
constexpr int kYDelayB = 18 + kPredictorOrder * 3;
constexpr int kXDelayA = 18 + kPredictorOrder * 2;
constexpr int kXDelayB = 18 + kPredictorOrder;
constexpr int kYAdaptA = 18;
constexpr int kXAdaptA = 14;
constexpr int kYAdaptB = 10;
constexpr int kXAdaptB = 5;

struct FilterStage {
  int order;
  int fracBits;
};

// Filter cascade of each level, in the order the decoder applies them.
std::vector<FilterStage> StagesForLevel(int level) {
  // Level 1000 falls to the default and gets no filter stages.
  switch (level) {
    case 2000: return {{16, 11}};
    case 3000: return {{64, 11}};
    case 4000: return {{32, 10}, {256, 13}};
    default: return {};
  }
}

// -1 for positive, 1 for negative, 0 for zero, of the value's low 32 bits.
inline int32_t InverseSign(int32_t x) { return (x < 0) - (x > 0); }

// The delay line stores outputs clipped to 16 bits, while the returned input keeps its full width.
inline int16_t ClipInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// A sign-LMS filter run backwards: given the value the decoder's filter must put out, find
// the input that makes it do so, updating the state exactly as the decoder will.
class LmsFilter {
 public:
  // One buffer holds the order coefficients, followed by 2×order + kHistorySize slots shared by
  // the adapt and delay lines. adapt_ trails delay_ by order slots. A slot holds a clipped output
  // until the delay window has moved past it, and adapt_ then overwrites it with that step's adapt
  // value.
  LmsFilter(int order, int fracBits)
      : order_(order), fracBits_(fracBits), memory_(static_cast<size_t>(order * 3 + kHistorySize)) {
    coeffs_ = memory_.data();
    history_ = memory_.data() + order_;
    delay_ = history_ + order_ * 2;
    adapt_ = history_ + order_;
  }

  // Computes the prediction from the last order outputs and the current coefficients and subtracts
  // it from out to get the residual. It then updates the coefficients, the delay and adapt lines
  // and the running average in the same order the decoder must.
  int32_t InputFor(int32_t out) {
    const int16_t* window = delay_ - order_;
    const int16_t* adaptWindow = adapt_ - order_;
    // The sum wraps at 32 bits, as the decoder's vector code does.
    uint32_t sum = 0;
    for (int i = 0; i < order_; ++i) sum += static_cast<uint32_t>(int32_t{coeffs_[i]} * window[i]);
    const auto dot = static_cast<int32_t>(sum);
    // Rounds to nearest by adding half of 2^fracBits before the shift; with fracBits 11, a dot of
    // 1024 gives 1.
    const int32_t prediction =
        static_cast<int32_t>((int64_t{dot} + (int64_t{1} << (fracBits_ - 1))) >> fracBits_);
    const int32_t input = static_cast<int32_t>(static_cast<uint32_t>(out) - static_cast<uint32_t>(prediction));
    // Both this step and the stored adapt values are negated signs, so the coefficient moves by
    // +adapt magnitude when the residual and the past output share a sign.
    const int16_t step = static_cast<int16_t>(InverseSign(input));
    for (int i = 0; i < order_; ++i)
      coeffs_[i] = static_cast<int16_t>(coeffs_[i] + step * adaptWindow[i]);

    *delay_++ = ClipInt16(out);
    // The magnitude is taken in unsigned arithmetic, so INT32_MIN does not overflow.
    const uint32_t magnitude = out < 0 ? 0u - static_cast<uint32_t>(out) : static_cast<uint32_t>(out);
    if (magnitude != 0) {
      // Picks an adapt size of 8, 16 or 32 from how large out is against the running average. With
      // an average of 300, a magnitude of 1000 exceeds both 900 and 400, so the shift is 2 and the
      // size is 32. A magnitude of 350 exceeds neither and gives 8.
      const int shift = (int64_t{magnitude} > int64_t{average_} * 3) +
                        (magnitude > static_cast<uint32_t>(average_ + average_ / 3));
      *adapt_ = static_cast<int16_t>(InverseSign(out) * (8 << shift));
    } else {
      *adapt_ = 0;
    }
    // A 1/16 step toward the new magnitude, using signed division.
    average_ += static_cast<int32_t>(magnitude - static_cast<uint32_t>(average_)) / 16;
    // Halves three older adapt values. This needs order of at least 8, which every stage in
    // StagesForLevel meets.
    adapt_[-1] = static_cast<int16_t>(adapt_[-1] >> 1);
    adapt_[-2] = static_cast<int16_t>(adapt_[-2] >> 1);
    adapt_[-8] = static_cast<int16_t>(adapt_[-8] >> 1);
    ++adapt_;
    // At the end of the buffer, the last order adapt values and the last order outputs are copied
    // to the front and both pointers are reset. The windows read on the next step are then
    // unchanged.
    if (delay_ == history_ + kHistorySize + order_ * 2) {
      std::memmove(history_, delay_ - order_ * 2, sizeof(int16_t) * static_cast<size_t>(order_ * 2));
      delay_ = history_ + order_ * 2;
      adapt_ = history_ + order_;
    }
    return input;
  }

 private:
  int order_;
  int fracBits_;
  std::vector<int16_t> memory_;
  int16_t* coeffs_;
  int16_t* history_;
  int16_t* delay_;
  int16_t* adapt_;
  int32_t average_ = 0;
};

// Sums and products go through uint64_t so that they wrap at 64 bits with defined behaviour,
// matching the decoder's arithmetic.
inline uint64_t U(int64_t v) { return static_cast<uint64_t>(v); }
inline int64_t S(uint64_t v) { return static_cast<int64_t>(v); }
// (value * 31) >> 5 in 64 bits.
inline int64_t Decay(int64_t v) { return S(U(v) * 31u) >> 5; }

// The two-stage adaptive predictor (with the cross-channel stage for stereo), run backwards.
class Predictor {
 public:
  // Stage A starts with fixed coefficients and stage B with zeros, and both are reset for every
  // frame.
  explicit Predictor(bool narrow) : narrow_(narrow) {
    history_.fill(0);
    buf_ = history_.data();
    for (auto& c : coeffsA_) c = {360, 317, U(-109), 98};
    for (auto& c : coeffsB_) c.fill(0);
  }

  // Stereo: the residual for the output `out` of channel `filter` (0 = Y, 1 = X).
  int32_t StereoInput(int32_t out, int filter, int delayA, int delayB, int adaptA, int adaptB) {
    // buf_ moves one slot per block, so b[delayA - 1] on entry still holds the previous block's
    // b[delayA]. It is replaced by the first difference, while older slots hold earlier
    // differences.
    int64_t* b = buf_;
    b[delayA] = lastA_[filter];
    b[adaptA] = InverseSign(static_cast<int32_t>(b[delayA]));
    b[delayA - 1] = S(U(b[delayA]) - U(b[delayA - 1]));
    b[adaptA - 1] = InverseSign(static_cast<int32_t>(b[delayA - 1]));
    const auto& ca = coeffsA_[filter];
    const int64_t predictionA =
        S(U(b[delayA]) * ca[0] + U(b[delayA - 1]) * ca[1] + U(b[delayA - 2]) * ca[2] + U(b[delayA - 3]) * ca[3]);

    // Stage B predicts from the other channel's last filterA_ value. Y is coded before X in each
    // block, so Y sees X's value from the previous block and X sees Y's value from this one.
    b[delayB] = S(U(filterA_[filter ^ 1]) - U(Decay(filterB_[filter])));
    b[adaptB] = InverseSign(static_cast<int32_t>(b[delayB]));
    b[delayB - 1] = S(U(b[delayB]) - U(b[delayB - 1]));
    b[adaptB - 1] = InverseSign(static_cast<int32_t>(b[delayB - 1]));
    filterB_[filter] = filterA_[filter ^ 1];
    const auto& cb = coeffsB_[filter];
    const int64_t predictionB = S(U(b[delayB]) * cb[0] + U(b[delayB - 1]) * cb[1] + U(b[delayB - 2]) * cb[2] +
                                  U(b[delayB - 3]) * cb[3] + U(b[delayB - 4]) * cb[4]);

    const int64_t decay = Decay(filterA_[filter]);
    int32_t input;
    if (narrow_) {
      // The decoder keeps the first stage's sum in 32 bits for these streams.
      const int32_t prediction = static_cast<int32_t>(static_cast<int32_t>(predictionA) +
                                                      (static_cast<int64_t>(static_cast<int32_t>(predictionB)) >> 1)) >> 10;
      const int32_t last = static_cast<int32_t>(U(out) - U(decay));
      input = static_cast<int32_t>(static_cast<uint32_t>(last) - static_cast<uint32_t>(prediction));
      lastA_[filter] = last;
    } else {
      // The combined prediction is A + B/2, scaled down by 2^10, and the residual is what remains
      // of out after the prediction and the decayed previous value.
      const int64_t prediction = S(U(predictionA) + U(predictionB >> 1)) >> 10;
      input = static_cast<int32_t>(U(out) - U(prediction) - U(decay));
      lastA_[filter] = S(U(input) + U(prediction));
    }
    filterA_[filter] = S(U(lastA_[filter]) + U(decay));

    // Sign-LMS update of both stages using the stored sign slots, in 64-bit wrapping arithmetic.
    const int64_t sign = InverseSign(input);
    for (int i = 0; i < 4; ++i) coeffsA_[filter][i] += U(b[adaptA - i] * sign);
    for (int i = 0; i < 5; ++i) coeffsB_[filter][i] += U(b[adaptB - i] * sign);
    return input;
  }

  // The mono form has only stage A, truncates its sum to 32 bits, and advances buf_ itself.
  int32_t MonoInput(int32_t out) {
    int64_t* b = buf_;
    b[kYDelayA] = currentA_;
    b[kYDelayA - 1] = S(U(b[kYDelayA]) - U(b[kYDelayA - 1]));
    const auto& ca = coeffsA_[0];
    const int32_t predictionA = static_cast<int32_t>(U(b[kYDelayA]) * ca[0] + U(b[kYDelayA - 1]) * ca[1] +
                                                     U(b[kYDelayA - 2]) * ca[2] + U(b[kYDelayA - 3]) * ca[3]);
    const int64_t decay = Decay(filterA_[0]);
    const int32_t current = static_cast<int32_t>(U(out) - U(decay));
    const int32_t input = static_cast<int32_t>(static_cast<uint32_t>(current) - static_cast<uint32_t>(predictionA >> 10));
    b[kYAdaptA] = InverseSign(static_cast<int32_t>(b[kYDelayA]));
    b[kYAdaptA - 1] = InverseSign(static_cast<int32_t>(b[kYDelayA - 1]));
    const int64_t sign = InverseSign(input);
    for (int i = 0; i < 4; ++i) coeffsA_[0][i] += U(b[kYAdaptA - i] * sign);
    Advance();
    filterA_[0] = S(U(current) + U(decay));
    currentA_ = current;
    return input;
  }

  // When buf_ reaches kHistorySize, the kPredictorSize slots the next blocks read are copied to
  // the front of the array.
  void Advance() {
    ++buf_;
    if (buf_ == history_.data() + kHistorySize) {
      std::memmove(history_.data(), buf_, sizeof(int64_t) * kPredictorSize);
      buf_ = history_.data();
    }
  }

 private:
  std::array<int64_t, kHistorySize + kPredictorSize> history_;
  int64_t* buf_;
  int64_t lastA_[2] = {0, 0};
  int64_t filterA_[2] = {0, 0};
  int64_t filterB_[2] = {0, 0};
  int32_t currentA_ = 0;
  std::array<uint64_t, 4> coeffsA_[2];
  std::array<uint64_t, 5> coeffsB_[2];
  bool narrow_;
};

// Adaptive parameter of the residual coder.
struct RiceState {
  // k starts at 10 and ksum at 16 × 2^10 = 16384, so the first pivot is 512.
  uint32_t k = 10;
  uint32_t ksum = (1u << 10) * 16;
};

// Cumulative starts and widths, out of a 16-bit total, for overflow values 0 to 20.
constexpr uint16_t kCounts[22] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435,
                                  64971, 65232, 65351, 65416, 65447, 65466, 65476, 65482,
                                  65485, 65488, 65490, 65491, 65492, 65493};
constexpr uint16_t kCountWidths[21] = {19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261, 119, 65,
                                       31,    19,    10,    6,    3,    3,    2,    1,   1,   1};
constexpr uint32_t kEscapeSymbol = 63;

// Splits the folded value into overflow = x / pivot and base = x % pivot, codes both, and then
// adapts ksum to recent magnitudes. For example, x = 1500 with pivot 512 gives overflow 2 and base
// 476.
void EncodeResidual(RangeEncoder& rc, RiceState& rice, int32_t value) {
  // Folds signed values to unsigned: 3 becomes 5, -3 becomes 6 and 0 stays 0.
  const uint32_t x = value > 0 ? (static_cast<uint32_t>(value) << 1) - 1
                               : (0u - static_cast<uint32_t>(value)) << 1;
  const uint32_t pivot = std::max(rice.ksum >> 5, 1u);
  const uint32_t overflow = x / pivot;
  const uint32_t base = x % pivot;
  if (overflow < 21) {
    rc.EncodeShift(16, kCountWidths[overflow], kCounts[overflow]);
  } else if (overflow < kEscapeSymbol) {
    // Overflow values from 21 to 62 take single slots starting at 65472 + 21 = 65493, right after
    // the table's last count.
    rc.EncodeShift(16, 1, 65472 + overflow);
  } else {
    // Overflow of 63 or more sends the escape slot 65535, followed by the overflow as two 16-bit
    // halves.
    rc.EncodeShift(16, 1, 65535);
    rc.EncodeShift(16, 1, overflow >> 16);
    rc.EncodeShift(16, 1, overflow & 0xFFFF);
  }
  if (pivot < 0x10000) {
    rc.EncodeFreq(pivot, 1, base);
  } else {
    // A pivot wider than 16 bits is split: base >> bits is coded within high + 1, and the low bits
    // are coded separately. Since base < pivot, base >> bits never exceeds high; a pivot of
    // 0x30000 gives bits 2 and high 0xC000.
    uint32_t high = pivot;
    int bits = 0;
    while ((high & ~0xFFFFu) != 0) {
      high >>= 1;
      ++bits;
    }
    rc.EncodeFreq(high + 1, 1, base >> bits);
    rc.EncodeFreq(1u << bits, 1, base & ((1u << bits) - 1));
  }
  // Moves k by at most one per value, toward 2^(k+4) ≤ ksum < 2^(k+5), keeping it between 0 and
  // 24. The zero limit at k = 0 stops it from going lower.
  const uint32_t limit = rice.k != 0 ? (1u << (rice.k + 4)) : 0;
  rice.ksum += (x + 1) / 2 - ((rice.ksum + 16) >> 5);
  if (rice.ksum < limit)
    --rice.k;
  else if (rice.ksum >= (1u << (rice.k + 5)) && rice.k < 24)
    ++rice.k;
}

// Runs the filter cascade backwards over one channel, in place.
void UndoFilters(const std::vector<FilterStage>& stages, std::vector<int32_t>& values) {
  // Stages are undone last-first, so the decoder's stage order reverses them.
  for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage) {
    LmsFilter filter(stage->order, stage->fracBits);
    for (auto& v : values) v = filter.InputFor(v);
  }
}

}  // namespace

bool IsEncoderLevel(int level) {
  return level == 1000 || level == 2000 || level == 3000 || level == 4000;
}

// Level 4000 frames hold four times as many blocks.
uint32_t BlocksPerFrameForLevel(int level) {
  return level >= 4000 ? kBlocksPerFrameExtraHigh : kBlocksPerFrame;
}

// Frame codes the decoder understands in the flags word.
constexpr uint32_t kFrameMonoSilence = 1;
constexpr uint32_t kFrameStereoSilence = 3;
constexpr uint32_t kFramePseudoStereo = 4;

// Only channel 0 is checked for silence. For stereo it stands for both channels only once the
// channels are known to be equal.
uint32_t FrameCode(const FrameSamples& frame) {
  const int32_t* first = frame.channel[0];
  const int32_t* end = first + frame.blocks;
  const bool silent = std::all_of(first, end, [](int32_t v) { return v == 0; });
  if (frame.channels == 1) return silent ? kFrameMonoSilence : 0;
  if (!std::equal(first, end, frame.channel[1])) return 0;
  return silent ? kFrameStereoSilence : kFramePseudoStereo;
}

void EncodeFrame(const FrameSamples& frame, int level, std::vector<uint8_t>& out) {
  const size_t n = frame.blocks;
  const auto stages = StagesForLevel(level);
  const uint32_t code = FrameCode(frame);
  // Identical channels are coded once; silence is not coded at all.
  const int codedChannels = code == kFramePseudoStereo ? 1 : frame.channels;
  // Silent frames keep their header words but code no residuals.
  const size_t codedBlocks = (code == kFrameMonoSilence || code == kFrameStereoSilence) ? 0 : n;
  std::vector<int32_t> residual[2];
  // Samples wider than 16 bits select the predictor's 32-bit first-stage handling.
  Predictor predictor(frame.bits > 16);
  if (codedChannels == 2) {
    residual[0].resize(n);
    residual[1].resize(n);
    for (size_t i = 0; i < n; ++i) {
      const int32_t left = frame.channel[0][i];
      const int32_t right = frame.channel[1][i];
      // y = right - left and x = left + y/2, with division truncating toward zero. Left 10 and
      // right 15 give y 5 and x 12, and left comes back as x - y/2 = 10.
      const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
      const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(y / 2));
      residual[0][i] = predictor.StereoInput(y, 0, kYDelayA, kYDelayB, kYAdaptA, kYAdaptB);
      residual[1][i] = predictor.StereoInput(x, 1, kXDelayA, kXDelayB, kXAdaptA, kXAdaptB);
      // Advances once per block, after both channels, so that Y and X use the same slots of buf_.
      predictor.Advance();
    }
    UndoFilters(stages, residual[0]);
    UndoFilters(stages, residual[1]);
  } else if (codedBlocks != 0) {
    residual[0].resize(n);
    for (size_t i = 0; i < n; ++i) residual[0][i] = predictor.MonoInput(frame.channel[0][i]);
    UndoFilters(stages, residual[0]);
  }

  std::vector<uint8_t> stream;
  stream.reserve(codedBlocks * static_cast<size_t>(codedChannels) * 2 + 16);
  auto putBe32 = [&stream](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(v >> shift));
  };
  // The CRC is shifted right one place, which frees the top bit. When set, that bit signals that a
  // frame-code word follows.
  const uint32_t crc = frame.crc >> 1;
  if (code != 0) {
    putBe32(crc | 0x80000000u);
    putBe32(code);
  } else {
    putBe32(crc);
  }
  RangeEncoder rc(stream);
  RiceState riceY;
  RiceState riceX;
  // Residuals interleave Y then X per block, each with its own Rice state.
  for (size_t i = 0; i < codedBlocks; ++i) {
    EncodeResidual(rc, riceY, residual[0][i]);
    if (codedChannels == 2) EncodeResidual(rc, riceX, residual[1][i]);
  }
  rc.Finish();
  while (stream.size() % 4 != 0) stream.push_back(0);
  const size_t start = out.size();
  out.resize(start + stream.size());
  // The stream is built as big-endian words, and each word is reversed so it is stored
  // little-endian.
  for (size_t i = 0; i < stream.size(); i += 4) {
    out[start + i] = stream[i + 3];
    out[start + i + 1] = stream[i + 2];
    out[start + i + 2] = stream[i + 1];
    out[start + i + 3] = stream[i];
  }
}

}  // namespace velmo::mac
