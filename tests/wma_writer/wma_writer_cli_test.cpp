// WMA targets through the whole engine (velmo-convert, the converter component, the job, the
// WAV reader, CWMAEncoder and the writer component): every quality choice, a source whose
// preset no codec format reaches, and a FLAC fixture's tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format_code.h"
#include "tests/common/codec_pump.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/wma_writer/wma_writer_test_support.h"

namespace velmo::wmatest {
namespace {

using testsupport::RunProgram;
using testsupport::ScratchDir;

// Writes one second of 16-bit sweep through the WAV encoder; a failed encode is recorded but the
// path is still returned.
std::string MakeWav(const ScratchDir& dir, const std::string& name, uint16_t channels, uint32_t rate) {
  const auto pcm = testsupport::NoisySweepPcm(16, channels, rate, 5);  // one second
  const std::string path = dir.str(name);
  EXPECT_EQ(testsupport::EncodePcm(kFormatWav, path, engine::MakePcmFormat(channels, rate, 16), 0, pcm, nullptr), 0);
  return path;
}

TEST(WmaWriterCli, WavToWmaAtEveryQualityChoice) {
  // Probe needs ffprobe; without it the whole case list is skipped.
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  struct Case {
    std::vector<std::string> args;
    uint16_t channels;
    uint32_t rate;
    long bitrate;
  };
  // Each case lists the options that follow "--to wma", the source layout, and the bit rate
  // ffprobe must report, within 249 bits per second.
  const std::vector<Case> cases{{{"--quality", "low"}, 2, 44100, 48000},     // quality 10
                                {{"--quality", "normal"}, 2, 44100, 96000},  // quality 50
                                {{"--quality", "high"}, 2, 48000, 192000},   // preset 2
                                {{"--bitrate", "128"}, 2, 44100, 128000},
                                {{"--bitrate", "32"}, 1, 22050, 32000},
                                // The preset asks for less than the encoder's lowest bit rate:
                                // the lowest of the source's layout is used.
                                {{"--quality", "normal"}, 2, 22050, 32000},
                                {{"--quality", "low"}, 1, 16000, 32000}};
  for (const Case& c : cases) {
    // Labels failures with the quality or bit rate value; the layout is not part of the label.
    SCOPED_TRACE(c.args[1]);
    // A fresh directory per case, so x.wma from an earlier case can never be probed.
    ScratchDir dir;
    const std::string wav = MakeWav(dir, "x.wav", c.channels, c.rate);
    std::vector<std::string> argv{testsupport::BuiltProgram("velmo-convert"), "--to", "wma"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(wav);
    const auto r = RunProgram(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    // The output lands beside the source with the extension replaced: x.wav becomes x.wma.
    auto info = Probe(dir.str("x.wma"), "stream=codec_name,bit_rate,channels:format=duration");
    EXPECT_EQ(info["codec_name"], "wmav2");
    EXPECT_NEAR(std::stol(info["bit_rate"]), c.bitrate, 249);
    EXPECT_EQ(info["channels"], std::to_string(c.channels));
    // The container must report the one-second length to within a millisecond.
    EXPECT_NEAR(std::stod(info["duration"]), 1.0, 0.001);
    // At least one second of frames must decode; DecodedFrames gives -1 on an ffmpeg error, which
    // fails this.
    EXPECT_GE(DecodedFrames(dir.str("x.wma"), c.channels), static_cast<long>(c.rate));
  }
}

// A failed conversion must exit with 1, name the file in the message, keep the source despite
// --delete-source, and leave no WMA behind.
TEST(WmaWriterCli, APresetNoFormatReachesIsReportedAndTheSourceKept) {
  ScratchDir dir;
  // No preset bit rate and no format for 48 kHz mono.
  const std::string wav = MakeWav(dir, "low.wav", 1, 48000);
  const auto r = RunProgram({testsupport::BuiltProgram("velmo-convert"), "--to", "wma", "--quality", "normal",
                             "--delete-source", wav});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("low.wav: cannot determine audio format or audio format not supported."), std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(wav));
  EXPECT_FALSE(std::filesystem::exists(dir.str("low.wma")));
}

// Unicode tags from the FLAC fixture must come through in the WMA header, along with the encoder
// tag the writer adds.
TEST(WmaWriterCli, FlacFixtureTagsReachTheWmaHeader) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  ScratchDir dir;
  const std::string flac = testsupport::CopyFixture("flac_unicode_tags_pictures.flac", dir.str());
  // The test stops here when the fixture could not be copied.
  ASSERT_FALSE(flac.empty());
  const auto r = RunProgram({testsupport::BuiltProgram("velmo-convert"), "--to", "wma", flac});
  ASSERT_EQ(r.status, 0) << r.err;
  auto tags = Probe(dir.str("flac_unicode_tags_pictures.wma"), "format_tags");
  EXPECT_EQ(tags["TAG:title"], "aa父bb");
  EXPECT_EQ(tags["TAG:artist"], "֎FATHER֎");
  EXPECT_EQ(tags["TAG:album"], "Papa֍rules");
  EXPECT_EQ(tags["TAG:comment"], "父父!");
  EXPECT_EQ(tags["TAG:genre"], "House");
  EXPECT_EQ(tags["TAG:WM/Encoder"], "Velmora Audio Converter 3.12");
}

}  // namespace
}  // namespace velmo::wmatest
