// The APE reader and writer as the engine uses them: made by the factories, bound to the
// library the machine hive names, carrying tags both ways, and failing the target when the
// library cannot finish or tag it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/format_code.h"
#include "common/settings_keys.h"
#include "engine/core/engine_state.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/ape_encoder.h"
#include "engine/encoders/encoder.h"
#include "platform/registry.h"
#include "tests/ape/ape_test_support.h"
#include "tests/flac/flac_test_support.h"

namespace velmo::apetest {
namespace {

using engine::CreateDecoder;
using engine::CreateEncoder;
using flactest::FixturePath;
using flactest::MakePcm;
using flactest::Md5Hex;
using flactest::ScratchDir;

// Encodes `pcm` into `path` through the APE writer's contract, the way the job calls it.
int EncodePcm(const std::string& path, const engine::PcmFormat& format, uint32_t quality,
              const std::vector<uint8_t>& pcm, const tags::TagRecord* tags, size_t chunk = 65536) {
  // Delegates to the FLAC tests' helper with the APE format code, so both formats are encoded by
  // one test path.
  return flactest::EncodePcm(path, format, quality, pcm, tags, chunk, kFormatApe);
}

TEST(ApeEngine, QualityValuesMapToLevels) {
  struct Case {
    uint32_t quality;
    int level;
  };
  // Small values and millions map differently: 0 gives 1000, 1 gives 3000 and 2 gives 4000, while
  // 2000000 gives 2000.
  for (const Case& c : {Case{0, 1000}, Case{1, 3000}, Case{2, 4000}, Case{1000000, 1000}, Case{2000000, 2000},
                        Case{3000000, 3000}, Case{4000000, 4000}})
    EXPECT_EQ(engine::CAPEEncoder::CompressionLevel(c.quality), c.level) << c.quality;
}

TEST(ApeEngine, ReaderDeliversWholeBlocksAndProgress) {
  auto d = CreateDecoder(kFormatApe);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Open(FixturePath("ape399_high_id3v2.ape").c_str()), 0);
  const engine::PcmFormat* f = d->DoGetFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->channels, 2);
  EXPECT_EQ(f->samplesPerSec, 44100u);
  EXPECT_EQ(f->bitsPerSample, 16);
  EXPECT_EQ(f->blockAlign, 4);
  EXPECT_EQ(f->avgBytesPerSec, 176400u);
  // The buffer is 65536 + 3 bytes, and a first read of exactly 65536 shows that the reader returns
  // only whole 4-byte blocks.
  std::vector<uint8_t> buffer(65536 + 3);
  int32_t first = d->DoRead(buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_EQ(first, 65536);
  const auto result = flactest::ReadAll(*d, 65536);
  EXPECT_EQ(result.lastRead, 0);
  EXPECT_EQ(result.lastProgress, 100);
  EXPECT_TRUE(result.progressMonotonic);
  // The total is 156556 blocks of 4 bytes, less the 65536 bytes taken by the first read.
  EXPECT_EQ(result.pcm.size() + 65536, 156556u * 4);
  EXPECT_EQ(d->Close(), 0);
}

TEST(ApeEngine, ReaderGivesTheTagsOfTheFile) {
  struct Case {
    const char* fixture;
    bool hasTags;
    const char* title;
    const char* album;
  };
  // The third fixture has tags but an empty expected title, so for it only the presence of a tag
  // record is checked.
  for (const Case& c : {Case{"ape399_normal_apev2_utf8_cover.ape", true, "Title", "\xE7\x88\xB6"},
                        Case{"ape399_high_notags.ape", false, "", ""},
                        Case{"ape399_high_apev2_id3v1.ape", true, "", ""}}) {
    auto d = CreateDecoder(kFormatApe);
    ASSERT_EQ(d->Open(FixturePath(c.fixture).c_str()), 0) << c.fixture;
    tags::TagRecord* t = d->DoGetTagData();
    EXPECT_EQ(t != nullptr, c.hasTags) << c.fixture;
    if (t != nullptr && *c.title != '\0') {
      EXPECT_EQ(t->title, c.title);
      EXPECT_EQ(t->album, c.album);
      EXPECT_EQ(t->year, "2017");
      EXPECT_EQ(t->track, "22");
    }
  }
}

TEST(ApeEngine, PcmAndTagsGoThroughApeAndBack) {
  const std::string path = ScratchDir("ape_engine_roundtrip") + "/sub folder/t.ape";
  const auto format = engine::MakePcmFormat(2, 44100, 16);
  const auto pcm = MakePcm(16, 2, 100000, 9);
  tags::TagRecord in;
  in.title = "T\xC3\xADtulo";
  in.artist = "Artist";
  in.album = "Album";
  in.comment = "Comment";
  in.year = "1999";
  in.track = "3";
  in.genre = "Jazz";
  in.copyright = "not carried";
  // Quality 2000000 is level 2000 per the mapping above, and chunk 7777 is not a multiple of the
  // 4-byte block.
  ASSERT_EQ(EncodePcm(path, format, 2000000, pcm, &in, 7777), 0);
  auto d = CreateDecoder(kFormatApe);
  ASSERT_EQ(d->Open(path.c_str()), 0);
  const auto out = flactest::ReadAll(*d);
  EXPECT_EQ(out.lastRead, 0);
  EXPECT_TRUE(out.pcm == pcm);
  const tags::TagRecord* t = d->DoGetTagData();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, in.title);
  EXPECT_EQ(t->artist, in.artist);
  EXPECT_EQ(t->album, in.album);
  EXPECT_EQ(t->comment, in.comment);
  EXPECT_EQ(t->year, in.year);
  EXPECT_EQ(t->track, in.track);
  EXPECT_EQ(t->genre, in.genre);
  EXPECT_EQ(t->copyright, "");
}

// A file whose last frames are missing ends cleanly but says it is shorter than its header.
TEST(ApeEngine, MissingFramesAreToldApart) {
  const std::string dir = ScratchDir("ape_short");
  const std::string whole = dir + "/whole.ape";
  // 73728 * 2 + 100 one-byte mono blocks at level 1000 make three frames, the last only 100 blocks
  // long.
  const auto pcm = MakePcm(8, 1, 73728 * 2 + 100, 4);
  ASSERT_EQ(EncodeFile(whole, 1, 8, 8000, 1000, pcm), 0);
  const Layout layout = ReadLayout(whole);
  ASSERT_EQ(layout.totalFrames, 3u);
  auto bytes = flactest::ReadFileBytes(whole);
  // Cutting at the third frame's seek-table offset keeps exactly the first two frames.
  bytes.resize(layout.seekTable[2]);  // the third frame is gone
  const std::string cut = dir + "/cut.ape";
  flactest::WriteFileBytes(cut, bytes);

  for (const auto& [path, shorter] : {std::pair{whole, false}, std::pair{cut, true}}) {
    auto d = CreateDecoder(kFormatApe);
    ASSERT_EQ(d->Open(path.c_str()), 0);
    const auto out = flactest::ReadAll(*d);
    EXPECT_EQ(out.lastRead, 0) << path;
    EXPECT_EQ(d->DoEndedShort(), shorter) << path;
    // The cut file still reads to a clean end at 73728 * 2 bytes; only DoEndedShort tells it apart
    // from the whole file.
    EXPECT_EQ(out.pcm.size(), shorter ? 73728u * 2 : pcm.size()) << path;
  }
}

TEST(ApeEngine, WithoutTheLibraryNothingOpens) {
  auto machine = reg::Key::Open(reg::Hive::LocalMachine, settings::kConverterKey, reg::Access::ReadWrite);
  ASSERT_TRUE(machine.has_value());
  std::string saved;
  // The machine hive's library path is saved, then pointed at a file that does not exist, and
  // restored at the end.
  ASSERT_TRUE(machine->ReadText(settings::kMACDll, saved, 1024));
  ASSERT_TRUE(machine->WriteText(settings::kMACDll, saved + ".missing"));
  // Both the reader and the writer return -1 from Open when the library cannot be loaded.
  EXPECT_EQ(CreateDecoder(kFormatApe)->Open(FixturePath("ape399_high_notags.ape").c_str()), -1);
  auto e = CreateEncoder(kFormatApe);
  EXPECT_EQ(e->Open((ScratchDir("ape_nolib") + "/x.ape").c_str()), -1);
  ASSERT_TRUE(machine->WriteText(settings::kMACDll, saved));
}

// A target the library could not finish or tag is not complete: Close fails and says why.
TEST(ApeEngine, FailedFinishOrTaggingFailsTheTarget) {
  auto machine = reg::Key::Open(reg::Hive::LocalMachine, settings::kConverterKey, reg::Access::ReadWrite);
  ASSERT_TRUE(machine.has_value());
  std::string saved;
  ASSERT_TRUE(machine->ReadText(settings::kMACDll, saved, 1024));
  // For the loop, the library path is VELMO_STUB_MACDLL, and each case sets VELMO_STUB_MAC_FAIL.
  ASSERT_TRUE(machine->WriteText(settings::kMACDll, VELMO_STUB_MACDLL));
  const auto format = engine::MakePcmFormat(2, 44100, 16);
  const auto pcm = MakePcm(16, 2, 1000, 1);
  tags::TagRecord tags;
  tags.title = "x";
  struct Case {
    const char* fail;
    const tags::TagRecord* tags;
    int result;
  };
  // A "tag" failure fails the target only when there are tags to write, so "tag" with null tags
  // succeeds. Each failing case leaves exactly one ConversionReport entry.
  for (const Case& c : {Case{"", &tags, 0}, Case{"finish", nullptr, -1}, Case{"tag", &tags, -1}, Case{"tag", nullptr, 0}}) {
    setenv("VELMO_STUB_MAC_FAIL", c.fail, 1);
    engine::ConversionReport::Clear();
    const std::string path = ScratchDir("ape_stub") + "/t.ape";
    EXPECT_EQ(EncodePcm(path, format, 1, pcm, c.tags), c.result) << c.fail;
    EXPECT_EQ(engine::ConversionReport::Count(), c.result == 0 ? 0u : 1u) << c.fail;
  }
  unsetenv("VELMO_STUB_MAC_FAIL");
  ASSERT_TRUE(machine->WriteText(settings::kMACDll, saved));
}

}  // namespace
}  // namespace velmo::apetest
