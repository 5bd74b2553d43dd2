/*
 * Checks the FLAC encoder against its contract: the mapping from quality values to compression
 * levels, the factory entry, the Vorbis comments written, the PCM conversion, the refused layouts
 * and the ways creating or finishing a target can fail. The calls follow a fixed order: Open,
 * DoSetFormat, then optionally SetTagData, then DoWrite, and Close last. Most tests encode through
 * EncodePcm and then read the file back with the LibFlac helpers. This means they check the stream
 * a separate decoder sees, not the encoder's internal state.
 */
#include "engine/encoders/flac_encoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "flac_test_support.h"

namespace velmo::engine {
namespace {

using flactest::EncodePcm;
using flactest::LibFlacComments;
using flactest::LibFlacDecode;

// The table pins both scales. 0, 1 and 2 give 0, 5 and 8. In the thousands, 1000 gives 1, 3000
// gives 3 and 7999 gives 7. 8000, 9000, 12000 and the largest uint32 all give 8, while 10000 gives
// 0.
TEST(FlacEncoderLevel, QualityValuesMapToLevels) {
  const std::pair<uint32_t, unsigned> cases[] = {
      {0, 0}, {1, 5}, {2, 8}, {3000, 3}, {10000, 0}, {12000, 8}, {8000, 8}, {9000, 8},
      {1000, 1}, {7999, 7}, {4294967295u, 8}};
  for (const auto& [q, level] : cases) EXPECT_EQ(CFLACEncoder::CompressionLevel(q), level) << q;
}

TEST(FlacEncoderFactory, FormatSixMakesAFlacEncoder) {
  auto e = CreateEncoder(kFormatFlac);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(dynamic_cast<CFLACEncoder*>(e.get()), nullptr);
}

// The expected list fixes the order title, artist, album, encoder, the lower-case keys and the
// value bytes unchanged. The 1500-byte album shows that long values are not cut short.
TEST(FlacEncoderTags, AccentedTitleKeepsItsUtf8Bytes) {
  const std::string path = flactest::ScratchDir("accent") + "/a.flac";
  tags::TagRecord t;
  t.title = "Caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me";
  t.artist = "\xE7\x88\xB6";
  t.encoder = "my encoder";
  t.album = std::string(1500, 'a');  // longer than any fixed comment buffer
  ASSERT_EQ(EncodePcm(path, MakePcmFormat(2, 44100, 16), 1, flactest::MakePcm(16, 2, 4410, 1), &t), 0);
  const auto comments = LibFlacComments(path);
  ASSERT_TRUE(comments.has_value());
  EXPECT_EQ(*comments, (std::vector<std::string>{"title=" + t.title, "artist=" + t.artist,
                                                 "album=" + t.album, "encoder=my encoder"}));
}

// SetTagData fills in the default encoder name, so even an empty record produces exactly one
// comment.
TEST(FlacEncoderTags, EmptyRecordStillNamesTheEncoder) {
  const std::string path = flactest::ScratchDir("emptytags") + "/a.flac";
  tags::TagRecord t;
  ASSERT_EQ(EncodePcm(path, MakePcmFormat(1, 8000, 16), 0, flactest::MakePcm(16, 1, 800, 2), &t), 0);
  EXPECT_EQ(LibFlacComments(path),
            (std::vector<std::string>{"encoder=Velmora Audio Converter 3.12"}));
}

// With no record passed, both no comment block and an empty one are accepted, but the stream must
// still decode.
TEST(FlacEncoderTags, WithoutTagsTheFirstWriteStartsAnUntaggedStream) {
  const std::string path = flactest::ScratchDir("notags") + "/a.flac";
  const auto pcm = flactest::MakePcm(16, 2, 10000, 3);
  ASSERT_EQ(EncodePcm(path, MakePcmFormat(2, 44100, 16), 1, pcm, nullptr), 0);
  const auto comments = LibFlacComments(path);
  EXPECT_TRUE(!comments.has_value() || comments->empty());
  EXPECT_TRUE(LibFlacDecode(path).ok);
}

// 8-bit PCM is unsigned with 128 as silence, while FLAC stores signed samples, so each byte loses
// 128: 0 becomes -128, 255 becomes 127, 1 becomes -127 and 127 becomes -1.
TEST(FlacEncoderPcm, EightBitInputIsUnsigned) {
  const std::string path = flactest::ScratchDir("u8") + "/a.flac";
  const std::vector<uint8_t> pcm = {0, 128, 255, 1, 127};
  ASSERT_EQ(EncodePcm(path, MakePcmFormat(1, 22050, 8), 0, pcm, nullptr), 0);
  const auto s = LibFlacDecode(path);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.bits, 8u);
  EXPECT_EQ(s.samples, (std::vector<int32_t>{-128, 0, 127, -127, -1}));
}

// 20000 frames of 24-bit stereo are 6 bytes each, 120000 bytes in all. Chunks of 1, 5, 7 and 4099
// bytes are not multiples of 6, so writes end inside a sample frame. The encoder must carry the
// leftover bytes into the next write to match the stream written in one piece.
TEST(FlacEncoderPcm, ChunksSplittingSampleFramesGiveTheSameStream) {
  const auto pcm = flactest::MakePcm(24, 2, 20000, 4);
  const auto format = MakePcmFormat(2, 48000, 24);
  const std::string dir = flactest::ScratchDir("chunks");
  ASSERT_EQ(EncodePcm(dir + "/whole.flac", format, 5000, pcm, nullptr, pcm.size()), 0);
  const auto whole = LibFlacDecode(dir + "/whole.flac");
  ASSERT_TRUE(whole.ok);
  for (size_t chunk : {1u, 5u, 7u, 4099u}) {
    const std::string p = dir + "/c" + std::to_string(chunk) + ".flac";
    ASSERT_EQ(EncodePcm(p, format, 5000, pcm, nullptr, chunk), 0);
    const auto s = LibFlacDecode(p);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.samples, whole.samples) << chunk;
  }
  // 40000 samples are 20000 frames times 2 channels, confirming that the reference decode is
  // complete.
  EXPECT_EQ(whole.samples.size(), 40000u);
}

// Each format is rejected at DoSetFormat. A blockAlign of 3 contradicts the 4 bytes per frame of
// 16-bit stereo. After a rejection, writes and Close fail as well, and no file is ever created.
TEST(FlacEncoderFormat, RefusesLayoutsItCannotCode) {
  PcmFormat floatFormat = MakePcmFormat(2, 44100, 32);
  floatFormat.formatTag = kWaveFormatIeeeFloat;
  PcmFormat nineChannels = MakePcmFormat(9, 44100, 16);
  PcmFormat noRate = MakePcmFormat(2, 0, 16);
  PcmFormat hugeRate = MakePcmFormat(2, 2000000, 16);
  PcmFormat noBits = MakePcmFormat(2, 44100, 0);
  PcmFormat wideSamples = MakePcmFormat(2, 44100, 40);
  PcmFormat oddAlign = MakePcmFormat(2, 44100, 16);
  oddAlign.blockAlign = 3;
  const std::string dir = flactest::ScratchDir("refuse");
  for (const PcmFormat& f : {floatFormat, nineChannels, noRate, hugeRate, noBits, wideSamples, oddAlign}) {
    CFLACEncoder e;
    ASSERT_EQ(e.Open((dir + "/x.flac").c_str()), 0);
    EXPECT_EQ(e.DoSetFormat(&f, 1), -1);
    EXPECT_EQ(e.DoWrite("abcd", 4), -1);
    EXPECT_EQ(e.Close(), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.flac"));
}

// Open and DoSetFormat both succeed here, so the file is only created later; the blocked folder
// surfaces at SetTagData and again at DoWrite.
TEST(FlacEncoderFailure, UncreatableTargetFailsTagsAndWrites) {
  // A regular file stands where the target's folder would have to be.
  const std::string dir = flactest::ScratchDir("nodir");
  flactest::WriteFileBytes(dir + "/blocker", {'x'});
  const std::string path = dir + "/blocker/a.flac";
  CFLACEncoder e;
  ASSERT_EQ(e.Open(path.c_str()), 0);
  const PcmFormat f = MakePcmFormat(2, 44100, 16);
  ASSERT_EQ(e.DoSetFormat(&f, 1), 0);
  tags::TagRecord t;
  EXPECT_EQ(e.SetTagData(&t), -1);
  EXPECT_EQ(e.DoWrite("abcd", 4), -1);
  EXPECT_EQ(e.Close(), -1);
}

// The file-size limit stands in for a full disk: the encoded frames still fit the write buffer,
// so the failure only shows when the stream is finished.
TEST(FlacEncoderFailure, DiskFullShowsWhenFinishing) {
  const std::string path = flactest::ScratchDir("full") + "/a.flac";
  // Cleared first so the single line counted below belongs to this test.
  ConversionReport::Clear();
  CFLACEncoder e;
  ASSERT_EQ(e.Open(path.c_str()), 0);
  const PcmFormat f = MakePcmFormat(2, 44100, 16);
  ASSERT_EQ(e.DoSetFormat(&f, 0), 0);
  const auto pcm = flactest::MakePcm(16, 2, 20000, 5);
  ASSERT_GE(e.DoWrite(pcm.data(), static_cast<uint32_t>(pcm.size())), 0);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead of
  // ending the process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 4096 bytes is less than the encoded stream, so finishing it must exceed the limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int closed = e.Close();
  // The limit and handler are restored before any assertion, so an early return cannot leave the
  // process limited.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(closed, -1);
  ASSERT_EQ(ConversionReport::Count(), 1u);
  EXPECT_EQ(ConversionReport::Lines()[0], u"<conversion engine failed to write data to disk>");
}

TEST(FlacEncoderFailure, NeverOverwritesAnExistingFile) {
  // The file appears after the target was prepared and before the stream is created.
  const std::string path = flactest::ScratchDir("exists") + "/a.flac";
  CFLACEncoder e;
  ASSERT_EQ(e.Open(path.c_str()), 0);
  // The file is written between Open and the first write. DoWrite must then refuse to create the
  // stream, and the existing bytes must stay untouched.
  flactest::WriteFileBytes(path, {'k', 'e', 'e', 'p'});
  const PcmFormat f = MakePcmFormat(1, 8000, 16);
  ASSERT_EQ(e.DoSetFormat(&f, 1), 0);
  EXPECT_EQ(e.DoWrite("ab", 2), -1);
  e.Close();
  EXPECT_EQ(flactest::ReadFileBytes(path), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(FlacEncoderTools, OutputPassesFlacTestAndCarriesTagsToFfprobe) {
  const std::string path = flactest::ScratchDir("tools") + "/a.flac";
  tags::TagRecord t;
  t.title = "Caf\xC3\xA9";
  t.artist = "Artist";
  t.album = "Album";
  t.year = "2001";
  t.track = "7/9";
  t.genre = "Jazz";
  t.comment = "note";
  ASSERT_EQ(EncodePcm(path, MakePcmFormat(2, 44100, 16), 2, flactest::MakePcm(16, 2, 44100, 6), &t), 0);
  // A missing flac tool only skips the integrity check, while a missing ffprobe skips the tag
  // checks.
  if (flactest::HaveTool("flac")) {
    EXPECT_EQ(flactest::RunTool({"flac", "-t", "-s", path}), 0);
  }
  if (!flactest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  std::string out;
  ASSERT_EQ(flactest::RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags",
                               "-of", "default=noprint_wrappers=1", path},
                              &out),
            0);
  // ffprobe shows year as date and track as track, and the default encoder name is still added
  // alongside the caller's tags.
  for (const char* expected :
       {"TAG:title=Caf\xC3\xA9", "TAG:artist=Artist", "TAG:album=Album", "TAG:date=2001",
        "TAG:track=7/9", "TAG:genre=Jazz", "TAG:comment=note",
        "TAG:encoder=Velmora Audio Converter 3.12"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

}  // namespace
}  // namespace velmo::engine
