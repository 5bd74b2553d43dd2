/*
 * Makes the test signals (a 16-bit sine, a chirp, and a noisy sweep at any bit width) and converts
 * between 16-bit samples and little-endian bytes. It also measures how well decoded audio matches
 * an original. CorrelationAt gives the normalised correlation on channel 0 at one lag, and BestLag
 * scans lags 0..maxLag with it. Every generator is deterministic, so a test can rebuild the same
 * input to compare against.
 */
#include "tests/common/signals.h"

#include <algorithm>
#include <cmath>

namespace velmo::testsupport {

std::vector<uint8_t> SinePcm16(uint32_t frames, double frequency) {
  std::vector<uint8_t> pcm;
  pcm.reserve(static_cast<size_t>(frames) * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // With amplitude 12000, both channels get the same sample, for 4 bytes per frame.
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * frequency * i / 44100.0));
    for (int channel = 0; channel < 2; ++channel) {
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return pcm;
}

std::vector<int16_t> Chirp(int channels, int rate, int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  const double f0 = 200.0, f1 = 6000.0, seconds = double(frames) / rate;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    // The phase is the integral of a frequency that rises linearly from f0 at t = 0 to f1 at t =
    // seconds.
    const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
    const double v = 16000.0 * std::sin(phase);
    for (int c = 0; c < channels; ++c) {
      // Every channel after the first carries 0.7 of the left value.
      pcm[size_t(i) * channels + c] = static_cast<int16_t>(c == 0 ? v : v * 0.7);
    }
  }
  return pcm;
}

std::vector<uint8_t> NoisySweepPcm(unsigned bits, unsigned channels, size_t frames, uint32_t seed) {
  const unsigned bytes = (bits + 7) / 8;
  std::vector<uint8_t> pcm;
  pcm.reserve(frames * channels * bytes);
  // Each sample steps a 32-bit multiply-add generator seeded from `seed`, so one seed always gives
  // the same bytes.
  uint32_t rng = seed * 2654435761u + 1;
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
  for (size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      rng = rng * 1664525u + 1013904223u;
      const double phase = static_cast<double>(i) * (0.01 + 0.003 * c) * (1.0 + i * 1e-6);
      // (rng >> 20) lies in 0..4095, so the noise spans -2048..2047 around the sine.
      const double v = std::sin(phase) * full * 0.9 + static_cast<double>(rng >> 20) - 2048.0;
      int64_t s = static_cast<int64_t>(v);
      // At i = 0 both tests hold and the later one wins, so the first frame has the smallest
      // value.
      if (i % 997 == 0) s = static_cast<int64_t>(full);        // largest value
      if (i % 991 == 0) s = -static_cast<int64_t>(full) - 1;  // smallest value
      const int64_t lo = -static_cast<int64_t>(full) - 1, hi = static_cast<int64_t>(full);
      s = s < lo ? lo : (s > hi ? hi : s);
      // Left-justify in the container, as PCM files store odd widths.
      const uint32_t u = static_cast<uint32_t>(s) << (bytes * 8 - bits);
      if (bytes == 1) {
        // One-byte containers get an offset of 128 to make them unsigned.
        pcm.push_back(static_cast<uint8_t>(u + 128u));
      } else {
        for (unsigned b = 0; b < bytes; ++b) pcm.push_back(static_cast<uint8_t>(u >> (8 * b)));
      }
    }
  }
  return pcm;
}

std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // A trailing odd byte is ignored, and a high byte of 0x80 or above gives a negative sample.
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

double CorrelationAt(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                     int lag) {
  const size_t framesA = a.size() / channels, framesB = b.size() / channels;
  // A negative lag, or one at or past the end of `b`, scores 0.
  if (lag < 0 || size_t(lag) >= framesB) return 0;
  // The first second or so decides; the rest adds time, not certainty.
  const size_t n = std::min({framesA, framesB - lag, size_t(32768)});
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    // Only channel 0 is read, since each frame starts at i * channels.
    const double x = a[i * channels], y = b[(i + lag) * channels];
    sab += x * y;
    saa += x * x;
    sbb += y * y;
  }
  // A silent side gives 0 instead of a division by zero.
  return (saa > 0 && sbb > 0) ? sab / std::sqrt(saa * sbb) : 0;
}

int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, int maxLag) {
  int best = -1;
  // The start of -2 is below any correlation, so lag 0 is taken first. The strict > keeps the
  // earliest of equal lags, and a negative maxLag returns -1.
  double bestValue = -2;
  for (int lag = 0; lag <= maxLag; ++lag) {
    const double v = CorrelationAt(a, b, channels, lag);
    if (v > bestValue) {
      bestValue = v;
      best = lag;
    }
  }
  return best;
}

}  // namespace velmo::testsupport
