// Turning handed-over paths into the ordered source list, and recognising formats.
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/core/source_collection.h"
#include "test_support.h"

namespace velmo {
namespace {

using engine::SourceCollector;
using engine::SourceList;
using testing::ScratchDir;

std::vector<std::u16string> Keys(const SourceList& list) {
  std::vector<std::u16string> keys;
  for (const auto& [path, code] : list) keys.push_back(path);
  return keys;
}

std::vector<uint8_t> Pcm(size_t n) { return std::vector<uint8_t>(n, 0x80); }

TEST(SourceCollection, OrderIsByCodeUnitsAndDuplicatesCollapse) {
  ScratchDir dir;
  testing::WriteBytes(dir.str("b.mp3"), {1});
  testing::WriteSineWav(dir.str("A.wav"), 10);
  testing::WriteBytes(dir.str("a.ogg"), {1});
  SourceList list;
  SourceCollector collector(list, kFormatWma, false);
  collector.Collect({dir.wide(), dir.wide(), dir.wide("a.ogg"), dir.wide() + u"/"});
  const std::vector<std::u16string> expected = {dir.wide("A.wav"), dir.wide("a.ogg"), dir.wide("b.mp3")};
  EXPECT_EQ(Keys(list), expected);
  EXPECT_EQ(list.at(dir.wide("A.wav")), kFormatWav);
  EXPECT_EQ(list.at(dir.wide("a.ogg")), kFormatOgg);
  EXPECT_EQ(list.at(dir.wide("b.mp3")), kFormatMp3);
}

TEST(SourceCollection, FilesOfAFolderComeBeforeItsSubfoldersAndDifferentSpellingsStay) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("Music/z.wav"), 10);
  testing::WriteSineWav(dir.str("Music/sub/a.wav"), 10);
  SourceList list;
  SourceCollector collector(list, kFormatMp3, false);
  collector.Collect({dir.wide("Music"), dir.wide("Music/./")});
  // Both spellings are kept: keys are compared as they are, without normalisation.
  EXPECT_EQ(list.size(), 4u);
  EXPECT_TRUE(list.count(dir.wide("Music/z.wav")));
  EXPECT_TRUE(list.count(dir.wide("Music/sub/a.wav")));
}

TEST(SourceCollection, WhatIsLeftOutAndWhatIsTaken) {
  ScratchDir dir;
  testing::WriteBytes(dir.str("in/song.mp3"), {1});
  testing::WriteBytes(dir.str("in/mpeg.wav"), testing::MakeWave(0x55, 2, 44100, 0, Pcm(10)));
  testing::WriteBytes(dir.str("in/float.wav"), testing::MakeWave(3, 2, 44100, 32, Pcm(16)));
  testing::WriteBytes(dir.str("in/song.dat"), testing::MakeWave(1, 2, 44100, 16, Pcm(16)));
  testing::WriteBytes(dir.str("in/.wav"), testing::MakeWave(1, 2, 44100, 16, Pcm(16)));
  testing::WriteBytes(dir.str("in/LOUD.MP3"), {1});
  testing::WriteBytes(dir.str("in/notes.txt"), {1});
  testing::WriteBytes(dir.str("in/pcm.wav"), testing::MakeWave(1, 1, 8000, 8, Pcm(8)));
  // What an interrupted conversion left behind is no source.
  testing::WriteBytes(dir.str("in/.pcm.velmo-partial-x1Y2z3.wav"), testing::MakeWave(1, 1, 8000, 8, Pcm(8)));

  SourceList list;
  SourceCollector collector(list, kFormatMp3, false);
  collector.Collect({dir.wide("in"), dir.wide("in/song.dat")});
  // MP3 sources (by name or by content) are already MP3; float WAV is not convertible; a file
  // of another extension counts only when handed over directly; ".wav" alone is no name; a
  // partial target is skipped.
  const std::vector<std::u16string> expected = {dir.wide("in/pcm.wav"), dir.wide("in/song.dat")};
  EXPECT_EQ(Keys(list), expected);

  SourceList again;
  SourceCollector reconvert(again, kFormatMp3, true);
  reconvert.Collect({dir.wide("in")});
  EXPECT_TRUE(again.count(dir.wide("in/LOUD.MP3")));
  EXPECT_TRUE(again.count(dir.wide("in/mpeg.wav")));
  EXPECT_EQ(again.at(dir.wide("in/mpeg.wav")), kFormatMp3);
}

TEST(SourceCollection, LinksBackToAnAncestorDoNotLoop) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("top/a.wav"), 10);
  testing::fs::create_directories(dir.path() / "top/sub");
  testing::fs::create_directory_symlink(dir.path() / "top", dir.path() / "top/sub/loop");
  SourceList list;
  SourceCollector collector(list, kFormatFlac, false);
  collector.Collect({dir.wide("top")});
  EXPECT_EQ(list.size(), 1u);
}

TEST(SourceCollection, UnreadableAndMissingFoldersYieldNothingAndTheSearchGoesOn) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("ok/a.wav"), 10);
  testing::WriteSineWav(dir.str("locked/b.wav"), 10);
  chmod(dir.str("locked").c_str(), 0);
  SourceList list;
  SourceCollector collector(list, kFormatFlac, false);
  collector.Collect({dir.wide("missing"), dir.wide("locked"), dir.wide("ok")});
  chmod(dir.str("locked").c_str(), 0755);
  EXPECT_TRUE(list.count(dir.wide("ok/a.wav")));
  if (geteuid() != 0) {
    EXPECT_FALSE(list.count(dir.wide("locked/b.wav")));
  }
}

TEST(DetectFormat, RealAndDamagedFiles) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t expected;
  };
  auto truncatedFmt = testing::MakeWave(1, 2, 44100, 16, Pcm(4));
  truncatedFmt.resize(30);
  auto lyingRiff = testing::MakeWave(1, 2, 44100, 16, Pcm(4));
  lyingRiff[4] = 10;  // RIFF size far smaller than its chunks
  lyingRiff[5] = lyingRiff[6] = lyingRiff[7] = 0;
  std::vector<uint8_t> hugeChunk = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E',
                                    'j', 'u', 'n', 'k', 0xF0, 0xFF, 0xFF, 0x7F};
  const Case cases[] = {
      {"pcm.wav", testing::MakeWave(1, 2, 44100, 16, Pcm(4)), kFormatWav},
      {"mp3inwav.wav", testing::MakeWave(0x55, 2, 44100, 0, Pcm(4)), kFormatMp3},
      {"adpcm.wav", testing::MakeWave(2, 2, 44100, 4, Pcm(4)), kFormatNone},
      {"truncated.wav", truncatedFmt, kFormatNone},
      {"lying.wav", lyingRiff, kFormatNone},
      {"huge.wav", hugeChunk, kFormatNone},
      {"empty.wav", {}, kFormatNone},
      {"text.wav", {'h', 'e', 'l', 'l', 'o'}, kFormatNone},
      {"anything.flac", {}, kFormatFlac},
      {"x.Ogg", {}, kFormatOgg},
      {"y.APE", {}, kFormatApe},
      {"z.wma", {}, kFormatWma},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing::WriteBytes(dir.str(tc.name), tc.bytes);
    EXPECT_EQ(engine::DetectFormat(dir.wide(tc.name)), tc.expected);
  }
  EXPECT_EQ(engine::DetectFormat(dir.wide("does-not-exist.wav")), kFormatNone);
}

TEST(DetectFormat, SharedWaveFixtures) {
  struct Case {
    const char* name;
    uint32_t expected;
  };
  const Case cases[] = {
      {"wav_u8_16k_stereo.wav", kFormatWav},       {"wav_s16_22k_mono_list_id3.wav", kFormatWav},
      {"wav_s24_48k_list_ixml.wav", kFormatWav},   {"wav_s24_192k_extensible.wav", kFormatWav},
      {"wav_f64_fact_peak.wav", kFormatNone},      {"wav_alaw_44k_stereo.wav", kFormatNone},
      {"wav_datasize_ffffffff.wav", kFormatWav},   {"broken_invalid_chunk.wav", kFormatNone},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string path = std::string(VELMO_FIXTURES_DIR) + "/" + tc.name;
    if (!testing::fs::exists(path)) GTEST_SKIP() << "fixtures not present";
    EXPECT_EQ(engine::DetectFormat(text::Utf8ToUtf16Lossy(path)), tc.expected);
  }
}

}  // namespace
}  // namespace velmo
