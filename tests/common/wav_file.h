// Canonical RIFF WAVE files for tests, and the samples of a WAV file read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::testsupport {

// A canonical file: "fmt " of 16 bytes with `formatTag`, then "data" (padded to even size).
std::vector<uint8_t> MakeWave(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data);
bool WriteWav(const std::string& path, const std::vector<uint8_t>& data, int channels, int rate,
              int bits);
bool WriteWav16(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate);
// A 16-bit stereo 44100 Hz sine of `frames` frames.
bool WriteSineWav(const std::string& path, uint32_t frames);

// The format and the "data" bytes of a WAV file; nullopt when it has no "fmt " or "data".
struct WavContents {
  uint16_t formatTag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<uint8_t> data;
};
std::optional<WavContents> ReadWav(const std::string& path);

}  // namespace velmo::testsupport
