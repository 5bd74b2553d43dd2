// Generated test signals and the measurements made on decoded audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::testsupport {

// Interleaved little-endian 16-bit stereo bytes of a sine at 44100 Hz.
std::vector<uint8_t> SinePcm16(uint32_t frames, double frequency = 440.0);

// Interleaved 16-bit frames of a chirp (200 Hz rising to 6 kHz) at about -6 dBFS, the right
// channel a little quieter than the left. A chirp has one clear cross-correlation peak.
std::vector<int16_t> Chirp(int channels, int rate, int frames);

// Deterministic interleaved little-endian PCM (8-bit unsigned) using the whole range of
// `bits`: a sine sweep per channel plus noise, with the extreme values present.
std::vector<uint8_t> NoisySweepPcm(unsigned bits, unsigned channels, size_t frames, uint32_t seed);

// The samples of little-endian 16-bit PCM bytes.
std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples);

// Normalised correlation of channel 0 of the two at the given lag of `decoded`.
double CorrelationAt(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                     int channels, int lag);
// The lag (0..maxLag) at which `decoded` best matches `original`, over channel 0.
int BestLag(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
            int channels, int maxLag);

}  // namespace velmo::testsupport
