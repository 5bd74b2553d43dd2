// Ogg Vorbis through the whole engine (velmo-convert, the converter component, the job, the
// WAV reader and writer, and the Ogg classes over their components).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../flac/flac_test_support.h"
#include "common/format_code.h"
#include "ogg_test_support.h"

namespace velmo::oggtest {
namespace {

using flactest::RunTool;
using flactest::ScratchDir;

// Builds a 16-bit sine WAV of `seconds` through the engine's own encoder (quality 0, no tags,
// 65536-byte buffer) and returns the path, so a case can create and name its input in one step; a
// failed encode is recorded without stopping the test.
std::string MakeWav(const std::string& path, uint16_t channels, uint32_t rate, double seconds) {
  // The frame count is truncated from seconds times rate: 1.5 s at 22050 Hz gives 33075 frames.
  const auto pcm = SinePcm16(channels, rate, static_cast<size_t>(seconds * rate), {9000, 6000});
  EXPECT_EQ(flactest::EncodePcm(path, engine::MakePcmFormat(channels, rate, 16), 0, pcm, nullptr, 65536, kFormatWav), 0);
  return path;
}

// Each case runs velmo-convert with one quality or bit-rate option and checks the Ogg it writes.
// The channel count must survive, and the length must be exactly the input's frame count, as read
// back by the Vorbis file reader.
TEST(OggCli, WavToOggAtEveryQualityChoice) {
  struct Case {
    std::vector<std::string> args;
    uint16_t channels;
    uint32_t rate;
  };
  const std::vector<Case> cases{{{"--quality", "low"}, 2, 44100},
                                {{"--quality", "normal"}, 2, 44100},
                                {{"--quality", "high"}, 1, 48000},
                                {{"--bitrate", "160"}, 2, 44100},
                                // Beyond what libvorbisenc reaches for mono 22 kHz: the nearest rate.
                                {{"--bitrate", "350"}, 1, 22050}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own scratch folder, numbered by n, so one case's x.ogg never meets
    // another's.
    const std::string dir = ScratchDir("to-ogg-" + std::to_string(n++));
    // The trace names the option's value ("low", "160", ...), which is enough to tell the cases
    // apart.
    SCOPED_TRACE(c.args[1]);
    MakeWav(dir + "/x.wav", c.channels, c.rate, 1.5);
    std::vector<std::string> argv{VELMO_CONVERT_PATH, "--to", "ogg"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(dir + "/x.wav");
    ASSERT_EQ(RunTool(argv), 0);
    const VorbisFile v = ReadWithVorbisFile(dir + "/x.ogg");
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.channels, c.channels);
    // The decoded length must equal the encoded one exactly, e.g. 1.5 × 44100 = 66150 frames.
    EXPECT_EQ(v.totalFrames, static_cast<int64_t>(1.5 * c.rate));
    const OgginfoResult info = Ogginfo(dir + "/x.ogg");
    // The ogginfo check only applies when that tool could be run; without it, the stream structure
    // goes unchecked.
    if (info.ran) {
      EXPECT_TRUE(info.clean) << info.output;
    }
  }
}

TEST(OggCli, OggFixtureToWavKeepsItsGranuleLength) {
  const std::string dir = ScratchDir("to-wav");
  std::filesystem::copy_file(flactest::FixturePath("vorbis_unicode_multivalue.ogg"), dir + "/v.ogg");
  ASSERT_EQ(RunTool({VELMO_CONVERT_PATH, "--to", "wav", dir + "/v.ogg"}), 0);
  // The decoded length, whatever the size of the header in front.
  const auto wav = flactest::ReadFileBytes(dir + "/v.wav");
  // The fixture holds 162496 stereo 16-bit frames, i.e. 162496 × 4 = 649984 bytes of samples;
  // whatever comes before them is taken as the header.
  ASSERT_GE(wav.size(), 162496u * 4);
  const size_t header = wav.size() - 162496u * 4;
  EXPECT_TRUE(header == 44 || header == 46) << wav.size();
}

TEST(OggCli, OpusFilesAreReportedAndCutFilesConvertedAndKept) {
  const std::string dir = ScratchDir("bad");
  std::filesystem::copy_file(std::string(VELMO_SOURCE_DIR) + "/tests/ogg/data/opus_in_ogg.ogg", dir + "/o.ogg");
  std::string out;
  // An Opus stream inside Ogg makes the tool exit with 1, keep the source and leave no WAV behind.
  EXPECT_EQ(RunTool({VELMO_CONVERT_PATH, "--to", "wav", dir + "/o.ogg"}, &out), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/o.ogg"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/o.wav"));

  // Half of a file: what it holds is converted, the user is told and the source stays.
  auto bytes = flactest::ReadFileBytes(flactest::FixturePath("vorbis_22k_unicode_pictures.ogg"));
  bytes.resize(bytes.size() / 2);
  flactest::WriteFileBytes(dir + "/cut.ogg", bytes);
  EXPECT_EQ(RunTool({VELMO_CONVERT_PATH, "--to", "wav", dir + "/cut.ogg"}), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/cut.ogg"));
  ASSERT_TRUE(std::filesystem::exists(dir + "/cut.wav"));
  const auto size = std::filesystem::file_size(dir + "/cut.wav");
  // The bounds put the WAV, header included, between a quarter of the full data size (727709 × 4 /
  // 4 = 727709 bytes) and the full 2910836 bytes, so it is partial but not trivial.
  EXPECT_GT(size, 727709u * 4 / 4);
  EXPECT_LT(size, 727709u * 4);
}

}  // namespace
}  // namespace velmo::oggtest
