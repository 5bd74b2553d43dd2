// WAV to FLAC to WAV through the whole engine (velmo-convert, the converter component, the job,
// the WAV reader and writer and the FLAC classes), bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "flac_test_support.h"

namespace velmo::flactest {
namespace {

// Builds the plain 44-byte header: a RIFF size of 36 plus the data size, a 16-byte fmt chunk with
// format 1, and little-endian fields. For example, 16-bit stereo at 44100 gives an align of 4 and
// 176400 bytes per second.
std::vector<uint8_t> WavFile(unsigned bits, unsigned channels, uint32_t rate,
                             const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> w;
  auto u32 = [&w](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&w](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  u32(static_cast<uint32_t>(36 + pcm.size()));
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(static_cast<uint16_t>(bits));
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  u32(static_cast<uint32_t>(pcm.size()));
  w.insert(w.end(), pcm.begin(), pcm.end());
  return w;
}

// The bytes of the data chunk of a WAV file.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& w) {
  // The walk starts past "RIFF", the size and "WAVE". Each chunk is an 8-byte header plus a body
  // padded to an even length. The data body is cut at the end of the file, and a file with no data
  // chunk gives an empty vector.
  size_t pos = 12;
  while (pos + 8 <= w.size()) {
    uint32_t size;
    std::memcpy(&size, &w[pos + 4], 4);
    if (std::memcmp(&w[pos], "data", 4) == 0) {
      const size_t end = std::min(w.size(), pos + 8 + size);
      return std::vector<uint8_t>(w.begin() + static_cast<long>(pos) + 8, w.begin() + static_cast<long>(end));
    }
    pos += 8 + size + (size & 1);
  }
  return {};
}

struct Layout {
  unsigned bits, channels;
  uint32_t rate;
  const char* quality;
};

class FlacThroughEngine : public ::testing::TestWithParam<Layout> {};

TEST_P(FlacThroughEngine, WavToFlacToWavIsExact) {
  const Layout& l = GetParam();
  const std::string dir = ScratchDir("engine");
  std::filesystem::create_directories(dir + "/a");
  std::filesystem::create_directories(dir + "/b");
  // 777 extra frames keep the length off a whole number of seconds, and the seed changes with each
  // layout so the layouts get different PCM.
  const auto pcm = MakePcm(l.bits, l.channels, l.rate + 777, l.bits + l.channels);
  WriteFileBytes(dir + "/a/x.wav", WavFile(l.bits, l.channels, l.rate, pcm));

  ASSERT_EQ(RunTool({VELMO_CONVERT_PATH, "--to", "flac", "--quality", l.quality, dir + "/a/x.wav"}), 0);
  ASSERT_TRUE(std::filesystem::exists(dir + "/a/x.flac"));
  if (HaveTool("flac")) {
    EXPECT_EQ(RunTool({"flac", "-t", "-s", dir + "/a/x.flac"}), 0);
  }
  const auto stream = LibFlacDecode(dir + "/a/x.flac");
  EXPECT_TRUE(stream.ok);
  EXPECT_EQ(stream.bits, l.bits);

  // Moving the FLAC to b means the second conversion's x.wav target is not the source WAV still in
  // a.
  std::filesystem::rename(dir + "/a/x.flac", dir + "/b/x.flac");
  ASSERT_EQ(RunTool({VELMO_CONVERT_PATH, "--to", "wav", dir + "/b/x.flac"}), 0);
  // Only the data chunk is compared, so header details of the WAV writer do not matter; the PCM
  // must match byte for byte.
  const auto back = WavData(ReadFileBytes(dir + "/b/x.wav"));
  ASSERT_EQ(back.size(), pcm.size());
  EXPECT_TRUE(back == pcm);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FlacThroughEngine,
                         ::testing::Values(Layout{8, 1, 11025, "low"}, Layout{8, 2, 22050, "high"},
                                           Layout{16, 1, 32000, "normal"},
                                           Layout{16, 2, 44100, "normal"},
                                           Layout{24, 1, 48000, "low"},
                                           Layout{24, 2, 96000, "high"}));

}  // namespace
}  // namespace velmo::flactest
