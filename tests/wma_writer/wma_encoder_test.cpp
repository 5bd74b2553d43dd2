// The engine's WMA encoder: which of the component's format operations a request goes to, the
// "WM/Encoder" rule, the ten tag fields through a WMA file and back, and the presets, custom
// bit rates and ForceWma9CBR read back from the files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/format_code.h"
#include "common/settings_keys.h"
#include "common/version.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"
#include "engine/encoders/wma_encoder.h"
#include "engine/tags/tag_record.h"
#include "platform/registry.h"
#include "tests/common/codec_pump.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/wma_writer/wma_writer_test_support.h"

namespace velmo::engine {
namespace {

using testsupport::ScratchDir;
using Call = CWMAEncoder::FormatCall;

// Pins where ChooseFormat sends a request: the three presets (0, 1, 2) at 44.1 kHz stereo,
// unforced, go to the quality-based call with levels 0.1, 0.5 and 0.74 and no bit rate. The other
// unforced cases listed (22.05 kHz, mono, 48 kHz, or a custom rate such as 128000) go to the
// constant-bit-rate call, which receives the quality value unchanged as its second member. With
// force set, both the preset and the custom case go to the V7 constant-bit-rate call.
TEST(CWMAEncoder, ChoosesTheComponentsFormatOperation) {
  struct Case {
    const char* what;
    uint16_t channels;
    uint32_t rate;
    uint32_t quality;
    bool force;
    CWMAEncoder::FormatChoice want;
  };
  const Case cases[] = {
      {"44.1 stereo low", 2, 44100, 0, false, {Call::kVbr, 0, 0.1f}},
      {"44.1 stereo normal", 2, 44100, 1, false, {Call::kVbr, 0, 0.5f}},
      {"44.1 stereo high", 2, 44100, 2, false, {Call::kVbr, 0, 0.74f}},
      {"44.1 stereo custom", 2, 44100, 128000, false, {Call::kCbr, 128000, 0.0f}},
      {"22.05 stereo normal", 2, 22050, 1, false, {Call::kCbr, 1, 0.0f}},
      {"44.1 mono high", 1, 44100, 2, false, {Call::kCbr, 2, 0.0f}},
      {"48 stereo custom", 2, 48000, 128000, false, {Call::kCbr, 128000, 0.0f}},
      {"forced, preset", 2, 44100, 1, true, {Call::kCbrV7, 1, 0.0f}},
      {"forced, custom", 1, 22050, 128000, true, {Call::kCbrV7, 128000, 0.0f}},
  };
  for (const Case& c : cases) {
    // All cases use 16-bit PCM, so only channels, rate, quality and force vary; the case label is
    // streamed so a failure names its row.
    EXPECT_EQ(CWMAEncoder::ChooseFormat(MakePcmFormat(c.channels, c.rate, 16), c.quality, c.force), c.want) << c.what;
  }
}

// The expectations: an empty name, the exact program name, or that name followed by a version all
// become kVersionLiteral. Any other encoder name passes through unchanged. The match is
// case-sensitive, so the lower-case spelling is kept.
TEST(CWMAEncoder, EncoderAttributeNamesThisVersionForOurOwnOrNone) {
  EXPECT_EQ(CWMAEncoder::EncoderAttribute(""), kVersionLiteral);
  EXPECT_EQ(CWMAEncoder::EncoderAttribute("Velmora Audio Converter 2.01"), kVersionLiteral);
  EXPECT_EQ(CWMAEncoder::EncoderAttribute("Velmora Audio Converter"), kVersionLiteral);
  EXPECT_EQ(CWMAEncoder::EncoderAttribute("LAME 3.100"), "LAME 3.100");
  EXPECT_EQ(CWMAEncoder::EncoderAttribute("velmora audio converter 1"), "velmora audio converter 1");
}

TEST(CWMAEncoder, FactoryMakesIt) {
  // The factory must hand back a CWMAEncoder for kFormatWma; the dynamic_cast fails the test if it
  // returns some other encoder type.
  auto encoder = CreateEncoder(kFormatWma);
  ASSERT_NE(encoder, nullptr);
  EXPECT_NE(dynamic_cast<CWMAEncoder*>(encoder.get()), nullptr);
}

// Encodes `seconds` of noisy sweep (seed 11) through the shared pump in 8192-byte blocks and
// returns the pump's status: 0 on success, -102 when DoSetFormat refuses the format. For example,
// 44100 Hz and 0.5 s give 22050 frames.
int EncodeWma(const std::string& path, const PcmFormat& format, uint32_t quality, const tags::TagRecord* tags,
              double seconds = 0.5) {
  const auto pcm = testsupport::NoisySweepPcm(format.bitsPerSample, format.channels,
                                              static_cast<size_t>(format.samplesPerSec * seconds), 11);
  return testsupport::EncodePcm(kFormatWma, path, format, quality, pcm, tags, 8192);
}

TEST(CWMAEncoder, TenTagFieldsCrossWmaBothWays) {
  const tags::TagRecord in = testsupport::NonLatinTenTags();
  ScratchDir dir;
  const std::string path = dir.str("t.wma");
  // Quality 1 at 44.1 kHz stereo takes the quality-based path shown in the first test, so tags are
  // checked through that kind of stream.
  ASSERT_EQ(EncodeWma(path, MakePcmFormat(2, 44100, 16), 1, &in), 0);

  auto decoder = CreateDecoder(kFormatWma);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->Open(path.c_str()), 0);
  ASSERT_NE(decoder->DoGetFormat(), nullptr);
  const tags::TagRecord* out = decoder->DoGetTagData();
  ASSERT_NE(out, nullptr);
  // Every field in kAllTagFields is compared, so a field dropped or altered on either the write or
  // the read side fails with its name.
  for (tags::TagField f : tags::kAllTagFields) {
    EXPECT_EQ(tags::detail::FieldOf(*out, f), tags::detail::FieldOf(in, f)) << tags::TagFieldName(f);
  }
  const auto pcm = testsupport::ReadAll(*decoder);
  EXPECT_EQ(pcm.lastRead, 0);
  // 0.5 s at 44100 Hz is 22050 frames; at 2 channels × 2 bytes that is 88200 bytes, the least the
  // decoder may return.
  EXPECT_GE(pcm.pcm.size(), 22050u * 4);
  decoder->Close();
}

// Whether the encoder field is empty or names this program with another version, the file must
// carry exactly two tags: the title and WM/Encoder set to kVersionLiteral. The map comparison
// fails on any extra tag.
TEST(CWMAEncoder, OnlyTheFieldsPresentAndAlwaysTheEncoder) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  for (const char* encoder : {"", "Velmora Audio Converter 2.5"}) {
    tags::TagRecord in;
    in.title = "Only";
    in.encoder = encoder;
    ScratchDir dir;
    const std::string path = dir.str("f.wma");
    ASSERT_EQ(EncodeWma(path, MakePcmFormat(2, 32000, 16), 1, &in), 0);
    const auto tags = wmatest::Probe(path, "format_tags");
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"TAG:title", "Only"}, {"TAG:WM/Encoder", kVersionLiteral}}));
  }
}

// Sets or removes the per-user ForceWma9CBR value for one scope.
class ForceCbr {
 public:
  // Creates the converter key if needed and writes 1 or 0; if the key cannot be made, nothing is
  // written and the encoder sees whatever was there before.
  explicit ForceCbr(bool on) {
    auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
    if (key) key->WriteNumber(settings::kForceWma9CBR, on ? 1 : 0);
  }
  // Deletes the value, not just resets it, so a case's setting never carries into the next
  // iteration or another test; Open rather than Create means an absent key is left absent.
  ~ForceCbr() {
    auto key = reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey, reg::Access::ReadWrite);
    if (key) key->DeleteValue(settings::kForceWma9CBR);
  }
};

TEST(CWMAEncoder, PresetsCustomRatesAndForcedCbrReadBackFromTheFile) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  struct Case {
    const char* what;
    uint16_t channels;
    uint32_t rate;
    uint32_t quality;
    bool force;
    long wantBitrate;  // 0: the format is refused
  };
  // Unforced presets at 44.1 kHz stereo are quality-based, so their file bit rates are what the
  // encoder produced for levels 10/50/75. The forced presets use the preset table instead (64000
  // and 160000). At 22.05 kHz stereo, preset 1's 22000 bit/s is below what the encoder takes, so
  // its lowest rate, 32000, appears.
  const Case cases[] = {
      {"44.1 stereo low: quality 10", 2, 44100, 0, false, 48000},
      {"44.1 stereo normal: quality 50", 2, 44100, 1, false, 96000},
      {"44.1 stereo high: quality 75", 2, 44100, 2, false, 128000},
      {"44.1 stereo low forced: preset 0", 2, 44100, 0, true, 64000},
      {"44.1 stereo high forced: preset 2", 2, 44100, 2, true, 160000},
      {"custom 128", 2, 44100, 128000, false, 128000},
      {"custom 192 forced", 2, 44100, 192000, true, 192000},
      {"48 stereo normal: preset 1", 2, 48000, 1, false, 160000},
      {"22.05 stereo high: preset 2", 2, 22050, 2, false, 32000},
      {"22.05 stereo normal: 22 kbit/s, under the encoder's lowest: its lowest", 2, 22050, 1, false, 32000},
      {"16 mono low forced: the lowest", 1, 16000, 0, true, 32000},
      {"48 mono: no preset", 1, 48000, 1, false, 0},
      {"custom 5 kbit/s", 2, 44100, 5000, false, 0},
  };
  for (const Case& c : cases) {
    // Constructed inside the loop so its destructor clears the registry value before the next case
    // sets its own.
    ForceCbr force(c.force);
    ScratchDir dir;
    const std::string path = dir.str("q.wma");
    const int r = EncodeWma(path, MakePcmFormat(c.channels, c.rate, 16), c.quality, nullptr);
    if (c.wantBitrate == 0) {
      EXPECT_EQ(r, -102) << c.what;  // refused at DoSetFormat
      continue;
    }
    ASSERT_EQ(r, 0) << c.what;
    const auto info = wmatest::Probe(path, "stream=bit_rate");
    ASSERT_EQ(info.count("bit_rate"), 1u) << c.what;
    // The 249 bit/s tolerance allows for the rate ffprobe computes from the file, not only the
    // nominal one.
    EXPECT_NEAR(std::stol(info.at("bit_rate")), c.wantBitrate, 249) << c.what;
  }
}

TEST(CWMAEncoder, AFailedFileFailsItsWriteOrClose) {
  ScratchDir dir;
  const std::string path = dir.str("full.wma");
  auto encoder = CreateEncoder(kFormatWma);
  ASSERT_EQ(encoder->Open(path.c_str()), 0);
  const auto format = MakePcmFormat(2, 44100, 16);
  // 320 kbit/s is 40000 bytes per second of audio, so the five one-second writes of 176400 PCM
  // bytes each must push the file past the 64 KiB limit.
  ASSERT_EQ(encoder->DoSetFormat(&format, 320000), 0);
  const auto second = testsupport::NoisySweepPcm(16, 2, 44100, 5);
  bool writeFailed = false;
  {
    wmatest::FileSizeLimit limit(64 * 1024);
    // Stops at the first write that returns -1; later writes are not attempted, and Close must
    // then also report -1.
    for (int i = 0; i < 5 && !writeFailed; ++i) {
      writeFailed = encoder->DoWrite(second.data(), static_cast<uint32_t>(second.size())) == -1;
    }
    // The limit's scope ends here, before the encoder and the scratch directory are destroyed.
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(encoder->Close(), -1);
  }
}

}  // namespace
}  // namespace velmo::engine
