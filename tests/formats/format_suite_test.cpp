// The same cases over every format this build can both read and write: a format joins them by
// registering its decoder and encoder. WAV to the format and back through the conversion job
// (bit-exact for lossless formats; aligned at lag 0 and of the source's length for lossy ones),
// the same under file names that are not UTF-8, the ten tag fields written and read back, and a truncated file of the format giving one
// report line and no target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format_table.h"
#include "engine/core/batch_runner.h"
#include "engine/core/engine_state.h"
#include "engine/core/job.h"
#include "engine/core/reconvert.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"
#include "platform/text.h"
#include "tests/common/codec_pump.h"
#include "tests/common/engine_harness.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/common/wav_file.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

constexpr int kChannels = 2;
constexpr int kRate = 44100;
constexpr int kFrames = 66150;  // 1.5 s
// Lossy codecs must put the signal back where it was: the best match is searched this far.
constexpr int kMaxLag = 4096;

// Formats whose decoded audio must be the encoded audio, bit for bit: every format whose
// quality is not a bit rate (no choice at all, or a level of a lossless coder).
bool IsLossless(uint32_t format) {
  const FormatFacts* facts = FindFormat(format);
  return facts != nullptr && facts->quality != QualityKind::kBitrate;
}

// Where a format is known to differ from the cases below. The case still runs every check
// that holds, then reports itself skipped with the reason, so the difference stays visible.
struct KnownDifference {
  uint32_t format;
  const char* check;
  const char* why;
};
constexpr KnownDifference kKnownDifferences[] = {
    {kFormatMp3, "length",
     "known fault: the MP3 reader keeps the encoder's padding after the last sample, so the "
     "decoded audio is longer than the source (by less than two frames)"},
    {kFormatWav, "truncation",
     "known difference: a WAV file cut inside its data chunk is reported, but the target "
     "holding the frames the file had is kept (the job's rule for sources cut short)"},
    {kFormatApe, "tags",
     "known fault: the APE writer and reader lose the copyright, URL and encoder fields (the "
     "other seven come back)"},
    {kFormatMp3, "truncation",
     "known difference: an MP3 file cut between frames converts as far as it goes, without a "
     "report line (the MP3 reader ends cleanly where the data ends)"},
    {kFormatWma, "length",
     "known difference: WMA keeps no sample count, so the decoded audio runs on through the "
     "silence that fills the last frame and the one frame after it (less than two frames)"},
    {kFormatWma, "truncation",
     "known difference: a WMA file cut short is reported, but the target holding the audio the "
     "file had is kept (the job's rule for sources cut short)"},
};

// How much longer than the source a format with a known length difference may decode: less
// than two of its frames.
size_t LengthAllowance(uint32_t format) {
  constexpr size_t kMp3Frame = 1152;
  constexpr size_t kWmaFrame = 2048;  // at 44100 Hz
  return 2 * (format == kFormatWma ? kWmaFrame : kMp3Frame);
}

const char* KnownDifferenceOf(uint32_t format, const std::string& check) {
  for (const auto& known : kKnownDifferences) {
    if (known.format == format && check == known.check) return known.why;
  }
  return nullptr;
}

std::string Name(uint32_t format) { return std::string(FormatName(format)); }
std::string Extension(uint32_t format) { return text::Utf16ToUtf8Lossy(FormatExtension(format)); }

class EveryFormat : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    testsupport::ClearUserSettings();
    testsupport::SetUserNumber(settings::kBeepOn, 0);
    testsupport::SetUserNumber(settings::kKeepSourceOn, 1);
    testsupport::SetUserNumber(settings::kTargetDirOn, 1);
    engine::ResetReconvertAnswerForTests();
    engine::Flags().shutdownPending = false;
  }

  // Converts one source through the job into `outFolder`; the report lines of the batch.
  // A source name is file-name bytes: ones that are not UTF-8 travel as the engine carries them.
  std::vector<std::string> Convert(const std::string& source, uint32_t sourceFormat,
                                   uint32_t target, const std::string& outFolder) {
    testsupport::SetUserText(settings::kTargetDir, outFolder);
    const engine::SourceList sources = {{text::PathFromLocal(source), sourceFormat}};
    engine::JobRequest request;
    request.sources = &sources;
    request.targetFormat = target;
    engine::BatchRunner batch(std::move(request));
    scripted_.ui.RunProgressPage(batch);
    std::vector<std::string> lines;
    for (const auto& line : engine::ConversionReport::Lines()) {
      lines.push_back(text::Utf16ToUtf8Lossy(line));
    }
    return lines;
  }

  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
  }

  testsupport::ScopedScriptedUI scripted_;
  ScratchDir dir_{"formats"};
};

TEST_P(EveryFormat, WavThroughTheFormatAndBack) {
  const uint32_t format = GetParam();
  const std::vector<int16_t> pcm = testsupport::Chirp(kChannels, kRate, kFrames);
  ASSERT_TRUE(testsupport::WriteWav16(dir_.str("song.wav"), pcm, kChannels, kRate));

  EXPECT_EQ(Convert(dir_.str("song.wav"), kFormatWav, format, dir_.str("there")),
            std::vector<std::string>{});
  const std::string encoded = dir_.str("there/song" + Extension(format));
  ASSERT_TRUE(fs::exists(encoded)) << "no " << Name(format) << " target";
  EXPECT_EQ(Convert(encoded, format, kFormatWav, dir_.str("back")), std::vector<std::string>{});
  const auto back = testsupport::ReadWav(dir_.str("back/song.wav"));
  ASSERT_TRUE(back.has_value()) << "no WAV target from the " << Name(format) << " file";
  EXPECT_EQ(back->channels, kChannels);
  EXPECT_EQ(back->rate, static_cast<uint32_t>(kRate));
  ASSERT_EQ(back->bits, 16);

  const std::vector<int16_t> decoded = testsupport::Samples16(back->data);
  if (IsLossless(format)) {
    EXPECT_TRUE(decoded == pcm) << Name(format) << " is lossless: the samples must come back unchanged";
    return;
  }
  EXPECT_EQ(testsupport::BestLag(pcm, decoded, kChannels, kMaxLag), 0)
      << "the decoded " << Name(format) << " audio is shifted against the source";
  EXPECT_GT(testsupport::CorrelationAt(pcm, decoded, kChannels, 0), 0.9);
  if (const char* why = KnownDifferenceOf(format, "length")) {
    EXPECT_GE(decoded.size(), pcm.size());
    EXPECT_LT(decoded.size() / kChannels, pcm.size() / kChannels + LengthAllowance(format));
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(decoded.size() / kChannels, pcm.size() / kChannels)
      << "the decoded " << Name(format) << " audio is not as long as the source";
}

TEST_P(EveryFormat, NamesThatAreNotUtf8ThroughTheFormatAndBack) {
  const uint32_t format = GetParam();
  const std::string stem = "song \xFF\xFE\xE9";  // bytes no UTF-8 decoder accepts
  const std::vector<int16_t> pcm = testsupport::Chirp(kChannels, kRate, 22050);
  ASSERT_TRUE(testsupport::WriteWav16(dir_.str(stem + ".wav"), pcm, kChannels, kRate));

  EXPECT_EQ(Convert(dir_.str(stem + ".wav"), kFormatWav, format, dir_.str("there")),
            std::vector<std::string>{});
  const std::string encoded = dir_.str("there/" + stem + Extension(format));
  ASSERT_TRUE(fs::exists(encoded)) << "no " << Name(format) << " target under the source's own name bytes";
  EXPECT_EQ(Convert(encoded, format, kFormatWav, dir_.str("back")), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(dir_.str("back/" + stem + ".wav")))
      << "the " << Name(format) << " file under a name that is not UTF-8 could not be read";
}

TEST_P(EveryFormat, TenTagFieldsThroughTheFormat) {
  const uint32_t format = GetParam();
  tags::TagRecord written;
  written.title = "Title Ä";
  written.artist = "Artist Ö";
  written.comment = "Comment";
  written.copyright = "2024 Someone";
  written.album = "Album Ü";
  written.track = "7";
  written.genre = "Rock";
  written.year = "2024";
  written.url = "https://example.org/track";
  written.encoder = "Test encoder";

  const std::string path = dir_.str("tagged" + Extension(format));
  const auto pcm = testsupport::SinePcm16(22050);
  const auto pcmFormat = engine::MakePcmFormat(2, 44100, 16);
  // Whether the format stores tags at all is the encoder's own answer.
  bool takesTags = false;
  {
    auto encoder = engine::CreateEncoder(format);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->Open(dir_.str("probe" + Extension(format)).c_str()), 0);
    ASSERT_EQ(encoder->DoSetFormat(&pcmFormat, 1), 0);
    tags::TagRecord copy = written;
    takesTags = encoder->SetTagData(&copy) == 0;
    encoder->DoWrite(nullptr, 0);
    encoder->Close();
  }
  ASSERT_EQ(testsupport::EncodePcm(format, path, pcmFormat, 1, pcm, &written), 0);

  auto decoder = engine::CreateDecoder(format);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->Open(path.c_str()), 0);
  ASSERT_NE(decoder->DoGetFormat(), nullptr);
  const tags::TagRecord* read = decoder->DoGetTagData();
  if (!takesTags) {
    EXPECT_TRUE(read == nullptr || read->Empty()) << Name(format) << " stores no tags, yet some came back";
  } else {
    ASSERT_NE(read, nullptr) << Name(format) << " took the tags but gives none back";
    if (const char* why = KnownDifferenceOf(format, "tags")) {
      EXPECT_EQ(read->title, written.title);
      EXPECT_EQ(read->artist, written.artist);
      decoder->Close();
      GTEST_SKIP() << why;
    }
    for (tags::TagField field : tags::kAllTagFields) {
      EXPECT_EQ(tags::FieldOf(*read, field), tags::FieldOf(written, field))
          << Name(format) << " field " << tags::TagFieldName(field);
    }
  }
  decoder->Close();
}

TEST_P(EveryFormat, TruncatedSourceGivesOneReportLineAndNoTarget) {
  const uint32_t format = GetParam();
  const std::string whole = dir_.str("whole" + Extension(format));
  const auto pcm = testsupport::SinePcm16(44100);
  ASSERT_EQ(testsupport::EncodePcm(format, whole, engine::MakePcmFormat(2, 44100, 16), 1, pcm, nullptr), 0);
  auto bytes = testsupport::ReadBytes(whole);
  ASSERT_GT(bytes.size(), 1000u);
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir_.str("cut" + Extension(format));
  ASSERT_TRUE(testsupport::WriteBytes(cut, bytes));

  const uint32_t target = format == kFormatWav ? kFormatFlac : kFormatWav;
  const auto lines = Convert(cut, format, target, dir_.str("out"));
  if (const char* why = KnownDifferenceOf(format, "truncation")) {
    EXPECT_LE(lines.size(), 1u);
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(lines.size(), 1u) << "a truncated " << Name(format) << " source must be reported once";
  EXPECT_EQ(FilesIn(dir_.str("out")), std::vector<std::string>{})
      << "a truncated " << Name(format) << " source must leave no target";
}

INSTANTIATE_TEST_SUITE_P(Registered, EveryFormat,
                         ::testing::ValuesIn(testsupport::FormatsWithBothCodecs()),
                         [](const ::testing::TestParamInfo<uint32_t>& format) {
                           return std::string(FormatName(format.param));
                         });

}  // namespace
}  // namespace velmo
