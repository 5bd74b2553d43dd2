// Signals, files and measurements shared by the MP3 tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::mp3test {

// Interleaved 16-bit frames of a chirp (200 Hz rising to 6 kHz) at about -6 dBFS, the right
// channel a little quieter than the left. A chirp has one clear cross-correlation peak.
std::vector<int16_t> Chirp(int channels, int rate, int frames);

// The lag (0..maxLag) at which `decoded` best matches `original`, over channel 0.
int BestLag(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
            int channels, int maxLag);
// Normalised correlation of channel 0 of the two at the given lag.
double CorrelationAt(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                     int channels, int lag);

// A canonical 44-byte-header PCM WAV file; false when it cannot be written.
bool WriteWav(const std::string& path, const std::vector<uint8_t>& data, int channels, int rate,
              int bits);
bool WriteWav16(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate);

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A scratch folder below VELMO_TEST_TMP (or /tmp), created on first use.
std::string TempDir();

// Decodes a whole MP3 file with the decoder library's C entry points: 1024-byte pieces, then
// draining calls. Fills channels and rate from the state block.
struct LibraryDecode {
  std::vector<int16_t> pcm;
  int channels = 0;
  int rate = 0;
  bool error = false;
};
LibraryDecode DecodeWithLibrary(const std::vector<uint8_t>& mp3);

// Runs ffprobe on a file and returns its format tags as "key=value" lines (lower-case keys);
// nullopt-like empty string plus ok=false when ffprobe is not installed.
bool HaveTool(const std::string& name);
std::string FfprobeTags(const std::string& path);
// Runs a program (looked up in PATH) and returns what it wrote to standard output; empty when
// it could not be started.
std::string RunTool(std::vector<std::string> args);

}  // namespace velmo::mp3test
