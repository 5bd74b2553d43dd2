// Signals, files and measurements shared by the MP3 tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/common/wav_file.h"

namespace velmo::mp3test {

using testsupport::BestLag;
using testsupport::Chirp;
using testsupport::CorrelationAt;
using testsupport::HaveTool;
using testsupport::WriteWav;
using testsupport::WriteWav16;

inline std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadBytes(path); }
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return testsupport::WriteBytes(path, bytes);
}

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
// empty when ffprobe is not installed.
std::string FfprobeTags(const std::string& path);
// Runs a program (looked up in PATH) and returns what it wrote to standard output; empty when
// it could not be started.
std::string RunTool(std::vector<std::string> args);

}  // namespace velmo::mp3test
