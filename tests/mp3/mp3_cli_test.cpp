// MP3 through the whole engine: velmo-convert runs the converter object, which chooses the
// library (GOGO for low quality and custom rates below 128 kbit/s), converts and reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/mp3/mp3_test_support.h"

namespace velmo::mp3test {
namespace {

// The built velmo-convert path is put before the arguments; only the exit status is returned.
int RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testsupport::BuiltProgram("velmo-convert")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv).status;
}

struct CliCase {
  const char* name;
  std::vector<std::string> options;
};

class Mp3Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Mp3Cli, WavToMp3AndBack) {
  const CliCase& c = GetParam();
  const std::string dir = TempDir() + "cli_" + c.name + "/";
  // Files left by an earlier run are removed so the checks below see only what this run wrote.
  std::remove((dir + "song.mp3").c_str());
  std::remove((dir + "song.wav").c_str());
  // The directory is quoted for the shell, so names of the test cases cannot split it.
  std::system(("mkdir -p '" + dir + "'").c_str());
  const auto pcm = Chirp(2, 44100, 44100);
  ASSERT_TRUE(WriteWav16(dir + "song.wav", pcm, 2, 44100));

  std::vector<std::string> toMp3 = {"--to", "mp3"};
  toMp3.insert(toMp3.end(), c.options.begin(), c.options.end());
  toMp3.push_back(dir + "song.wav");
  ASSERT_EQ(RunConvert(toMp3), 0);
  const auto mp3 = ReadFile(dir + "song.mp3");
  ASSERT_GT(mp3.size(), 1000u);

  // Back to WAV next to it (the source WAV is moved aside first).
  std::rename((dir + "song.wav").c_str(), (dir + "original.wav.keep").c_str());
  ASSERT_EQ(RunConvert({"--to", "wav", dir + "song.mp3"}), 0);
  const auto wav = ReadFile(dir + "song.wav");
  ASSERT_GT(wav.size(), 44u);
  // The samples of the "data" chunk.
  size_t at = 12;
  // RIFF chunks start at offset 12, after the RIFF tag, size and WAVE tag. Each chunk is an 8-byte
  // header plus its size, padded to even. Example: a 16-byte fmt chunk moves at from 12 to 36.
  while (at + 8 <= wav.size() && std::memcmp(&wav[at], "data", 4) != 0) {
    uint32_t size;
    std::memcpy(&size, &wav[at + 4], 4);
    at += 8 + size + (size & 1);
  }
  ASSERT_LE(at + 8, wav.size());
  std::vector<int16_t> decoded((wav.size() - at - 8) / 2);
  std::memcpy(decoded.data(), wav.data() + at + 8, decoded.size() * 2);
  // The lag here is 0, against 1105 in the library tests. The round trip through the engine must
  // give samples aligned with the source.
  EXPECT_EQ(BestLag(pcm, decoded, 2, 2400), 0);
  EXPECT_GT(CorrelationAt(pcm, decoded, 2, 0), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Qualities, Mp3Cli,
                         ::testing::Values(CliCase{"normal", {"--quality", "normal"}},
                                           CliCase{"low_gogo", {"--quality", "low"}},
                                           CliCase{"custom96_gogo", {"--bitrate", "96"}},
                                           CliCase{"custom256", {"--bitrate", "256"}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Mp3Cli, BrokenSourceFailsTheRun) {
  const std::string path = TempDir() + "broken.mp3";
  ASSERT_TRUE(WriteFile(path, std::vector<uint8_t>(4096, 0)));
  // 4096 zero bytes hold no MP3 frame, and the run must end with status 1.
  EXPECT_EQ(RunConvert({"--to", "wav", path}), 1);
}

}  // namespace
}  // namespace velmo::mp3test
