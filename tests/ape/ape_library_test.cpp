// The Monkey's Audio library on its own: real APE files decode to their known PCM, our files
// decode back bit for bit at every level and layout (through FFmpeg's decoder, with every
// frame's CRC checked), the file layout is the one other readers expect, and tags are written
// as APEv2.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ape_test_support.h"
#include "codecs/mac/ape_file_writer.h"
#include "codecs/mac/mac_api.h"
#include "engine/tags/ape_tag_reader.h"
#include "tests/flac/flac_test_support.h"

namespace velmo::apetest {
namespace {

using flactest::FixturePath;
using flactest::MakePcm;
using flactest::Md5Hex;
using flactest::ReadFileBytes;
using flactest::ScratchDir;
using flactest::WriteFileBytes;

// One fixture file with the MD5 of its decoded PCM, its block count and its format.
struct FixtureCase {
  const char* name;
  const char* pcmMd5;
  int64_t blocks;
  int channels, bits, rate;
};

class ApeFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ApeFixtures, DecodeToTheirKnownPcm) {
  const FixtureCase& c = GetParam();
  const Decoded d = DecodeFile(FixturePath(c.name));
  ASSERT_TRUE(d.opened) << c.name;
  EXPECT_EQ(d.error, 0);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(d.bits, c.bits);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.blockAlign, c.channels * c.bits / 8);
  EXPECT_EQ(d.totalBlocks, c.blocks);
  // The byte count must equal blocks times blockAlign, so no partial block may come out.
  EXPECT_EQ(static_cast<int64_t>(d.pcm.size()), c.blocks * d.blockAlign);
  // The known MD5s are of 16-bit PCM: 8-bit samples are widened as (u8 - 128) << 8.
  std::vector<uint8_t> pcm16;
  if (c.bits == 8) {
    // Each unsigned 8-bit sample becomes a little-endian 16-bit one with low byte 0 and high byte
    // u - 128. For example, 0x80 gives 0x0000 and 0xFF gives 0x7F00.
    for (uint8_t u : d.pcm) {
      pcm16.push_back(0);
      pcm16.push_back(static_cast<uint8_t>(u - 128));
    }
  }
  EXPECT_EQ(Md5Hex(c.bits == 8 ? pcm16 : d.pcm), c.pcmMd5);
}

// Fixtures that share an MD5 must decode to identical PCM whatever their tags or version.
INSTANTIATE_TEST_SUITE_P(
    SineAndAtlGroups, ApeFixtures,
    ::testing::Values(
        FixtureCase{"ape399_high_notags.ape", "cfe3d9dabadeab2cbf2ca235274b7f76", 156556, 2, 16, 44100},
        FixtureCase{"ape399_high_apev2_id3v1.ape", "cfe3d9dabadeab2cbf2ca235274b7f76", 156556, 2, 16, 44100},
        FixtureCase{"ape399_high_id3v2.ape", "cfe3d9dabadeab2cbf2ca235274b7f76", 156556, 2, 16, 44100},
        FixtureCase{"ape394_normal_notags.ape", "b0954b7a4dcffd524f507c8d54a77c73", 337180, 2, 16, 44100},
        FixtureCase{"ape399_normal_apev1_gb18030.ape", "b0954b7a4dcffd524f507c8d54a77c73", 337180, 2, 16, 44100},
        FixtureCase{"ape399_normal_apev2_utf8_cover.ape", "b0954b7a4dcffd524f507c8d54a77c73", 337180, 2, 16, 44100},
        FixtureCase{"ape399_8bit_mono_apev2.ape", "5939a3335482e3000dc5e36a05f0d193", 7119, 1, 8, 22050}),
    [](const auto& param) {
      // Each test is named after its file up to the first dot, for example ape399_high_notags.
      std::string n = param.param.name;
      return n.substr(0, n.find('.'));
    });

TEST(ApeBadInput, HeaderThatPromisesMissingFramesIsAReadError) {
  const Decoded d = DecodeFile(FixturePath("ape390_header_only.ape"));
  // The reader may refuse to open such a file; if it opens, an error must be reported and no PCM
  // may come out.
  if (d.opened) {
    EXPECT_NE(d.error, 0);
    EXPECT_TRUE(d.pcm.empty());
  }
}

TEST(ApeBadInput, DamagedFilesFailCleanly) {
  const std::string dir = ScratchDir("ape_damaged");
  const auto good = ReadFileBytes(FixturePath("ape399_high_notags.ape"));
  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> cases;
  cases.push_back({"empty", {}});
  // The first case keeps only the first 40 bytes; the second cuts at byte 40000.
  cases.push_back({"descriptor_only", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
  cases.push_back({"cut_in_first_frame", std::vector<uint8_t>(good.begin(), good.begin() + 40000)});
  auto flipped = good;
  flipped[50000] ^= 0x55;  // inside a frame: its CRC no longer matches
  cases.push_back({"flipped_byte", flipped});
  auto hugeTable = good;
  // Bytes 16 to 19 become FF FF FF 7F, which reads little-endian as 0x7FFFFFFF.
  hugeTable[16] = hugeTable[17] = hugeTable[18] = 0xFF;
  hugeTable[19] = 0x7F;  // a seek table of 2 GiB
  cases.push_back({"huge_seek_table", hugeTable});
  auto manyFrames = good;
  // Bytes 64 to 67 become all ones, a count of 0xFFFFFFFF.
  manyFrames[52 + 12] = manyFrames[52 + 13] = manyFrames[52 + 14] = manyFrames[52 + 15] = 0xFF;
  cases.push_back({"frame_count_beyond_file", manyFrames});
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name + ".ape";
    WriteFileBytes(path, c.bytes);
    const Decoded d = DecodeFile(path);
    // Every damage must stop the open or end with an error, and must never yield all 156556 blocks
    // of 4 bytes.
    EXPECT_TRUE(!d.opened || d.error != 0) << c.name;
    EXPECT_LT(d.pcm.size(), 156556u * 4) << c.name;
  }
}

struct RoundTrip {
  int bits, channels, level;
};

class ApeRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// PCM with the hard parts of the format in it: full-range noise and sweeps, a silent stretch
// and a stretch where both channels are equal.
std::vector<uint8_t> TestPcm(int bits, int channels, size_t blocks) {
  auto pcm = MakePcm(static_cast<unsigned>(bits), static_cast<unsigned>(channels), blocks, 7);
  const size_t align = static_cast<size_t>(channels * bits / 8);
  // Silence is 0x80 for unsigned 8-bit samples and 0 for the wider signed ones; blocks 1000 to
  // 2999 are silenced.
  const uint8_t zero = bits == 8 ? 0x80 : 0;
  for (size_t i = 1000 * align; i < 3000 * align; ++i) pcm[i] = zero;
  if (channels == 2) {
    // For blocks 5000 to 8999 the first channel's bytes are copied into the second, so callers
    // must pass at least 9000 blocks; they pass 50001 or more.
    const size_t sample = align / 2;
    for (size_t b = 5000; b < 9000; ++b)
      for (size_t k = 0; k < sample; ++k) pcm[b * align + sample + k] = pcm[b * align + k];
  }
  return pcm;
}

TEST_P(ApeRoundTrip, DecodesBitExactly) {
  const RoundTrip& r = GetParam();
  // Frames hold 294912 blocks at level 4000 and 73728 below it.
  const uint32_t perFrame = r.level >= 4000 ? 294912 : 73728;
  // A second, partial frame; at level 4000, whose frames are four times as long and whose
  // filters are the slowest, one layout crosses the frame boundary and the others stay
  // within a first, partial frame.
  const bool twoFrames = r.level < 4000 || (r.bits == 8 && r.channels == 1);
  // Two frames mean one full frame plus 12345 blocks, so level 2000 uses 73728 + 12345 = 86073
  // blocks. One frame means 50001 blocks.
  const size_t blocks = twoFrames ? perFrame + 12345 : 50001;
  const auto pcm = TestPcm(r.bits, r.channels, blocks);
  const std::string path = ScratchDir("ape_roundtrip") + "/t.ape";
  ASSERT_EQ(EncodeFile(path, r.channels, r.bits, 48000, r.level, pcm, 10007), 0);

  const Layout l = ReadLayout(path);
  // The header's md5 must equal md5OfFile as ReadLayout computes it.
  EXPECT_EQ(l.version, 3990u);
  EXPECT_EQ(l.level, static_cast<uint32_t>(r.level));
  EXPECT_EQ(l.blocksPerFrame, perFrame);
  EXPECT_EQ(l.totalFrames, twoFrames ? 2u : 1u);
  EXPECT_EQ(l.finalFrameBlocks, twoFrames ? 12345u : 50001u);
  EXPECT_EQ(l.bits, static_cast<uint32_t>(r.bits));
  EXPECT_EQ(l.channels, static_cast<uint32_t>(r.channels));
  EXPECT_EQ(l.rate, 48000u);
  EXPECT_EQ(l.md5, l.md5OfFile);

  const Decoded d = DecodeFile(path, 1000);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.error, 0);
  EXPECT_EQ(d.totalBlocks, static_cast<int64_t>(blocks));
  ASSERT_EQ(d.pcm.size(), pcm.size());
  EXPECT_TRUE(d.pcm == pcm);
}

std::vector<RoundTrip> AllLayouts() {
  std::vector<RoundTrip> v;
  // Four levels, three depths and two layouts give 24 cases.
  for (int level : {1000, 2000, 3000, 4000})
    for (int bits : {8, 16, 24})
      for (int channels : {1, 2}) v.push_back({bits, channels, level});
  return v;
}

// Names look like level2000_16bit_stereo.
INSTANTIATE_TEST_SUITE_P(LevelsAndLayouts, ApeRoundTrip, ::testing::ValuesIn(AllLayouts()), [](const auto& param) {
  return "level" + std::to_string(param.param.level) + "_" + std::to_string(param.param.bits) + "bit_" +
         (param.param.channels == 2 ? "stereo" : "mono");
});

TEST(ApeWriter, EmptyStreamOpensWithoutBlocks) {
  const std::string path = ScratchDir("ape_empty") + "/e.ape";
  ASSERT_EQ(EncodeFile(path, 2, 16, 44100, 2000, {}), 0);
  const Decoded d = DecodeFile(path);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.error, 0);
  EXPECT_EQ(d.totalBlocks, 0);
  EXPECT_TRUE(d.pcm.empty());
}

TEST(ApeWriter, TrailingPartialBlockIsLeftOut) {
  const std::string path = ScratchDir("ape_partial") + "/p.ape";
  auto pcm = MakePcm(16, 2, 1000, 3);
  // One byte is less than a 4-byte block, so the decoded PCM must equal the input without it.
  pcm.push_back(1);  // one byte of a next block
  ASSERT_EQ(EncodeFile(path, 2, 16, 44100, 2000, pcm, 333), 0);
  const Decoded d = DecodeFile(path);
  pcm.pop_back();
  EXPECT_TRUE(d.pcm == pcm);
}

TEST(ApeWriter, SeekTableGrowsWhenTheStreamOutrunsItsReservation) {
  const std::string path = ScratchDir("ape_grow") + "/g.ape";
  const auto pcm = MakePcm(8, 1, 73728 * 3 + 10, 5);
  {
    velmo::mac::ApeFileWriter writer(1);
    ASSERT_EQ(writer.Start(path, 1, 8, 8000, -1, 1000), 0);
    // 73728 * 3 + 10 blocks at level 1000 need four frames, more than the writer's first
    // reservation, so the seek table has to grow.
    ASSERT_EQ(writer.Add(pcm.data(), pcm.size()), 0);
    ASSERT_EQ(writer.Finish(), 0);
  }
  const Layout l = ReadLayout(path);
  EXPECT_EQ(l.totalFrames, 4u);
  ASSERT_EQ(l.seekTable.size(), 4u);
  // The last term, 16, matches four table entries of 4 bytes, so the first frame begins right
  // after the grown table.
  EXPECT_EQ(l.seekTable[0], 52u + 24u + 16u);
  EXPECT_EQ(l.md5, l.md5OfFile);
  EXPECT_TRUE(DecodeFile(path).pcm == pcm);
}

TEST(ApeWriter, RefusesWhatItCannotWrite) {
  const std::string dir = ScratchDir("ape_refuse");
  struct Refusal {
    const char* what;
    int channels, bits, level;
  };
  // Levels 0, 2500 and 5000 are refused, as are 32-bit samples and channel counts other than 1 or
  // 2.
  for (const Refusal& r : {Refusal{"level 5000", 2, 16, 5000}, Refusal{"level 2500", 2, 16, 2500},
                           Refusal{"level 0", 2, 16, 0}, Refusal{"32-bit", 2, 32, 2000},
                           Refusal{"three channels", 3, 16, 2000}, Refusal{"no channels", 0, 16, 2000}}) {
    EXPECT_NE(EncodeFile(dir + "/r.ape", r.channels, r.bits, 44100, r.level, {}), 0) << r.what;
  }
  // A folder that does not exist makes encoding fail too.
  EXPECT_NE(EncodeFile(dir + "/missing/folder/r.ape", 2, 16, 44100, 2000, {}), 0);
}

std::string TagText(tags::ApeTagReader& reader, const char* key) {
  std::string out;
  // When the key is missing, out stays empty, which is why absent fields compare equal to "".
  reader.GetText(key, out);
  return out;
}

TEST(ApeTags, TagFileSimpleWritesAnApeV2TagAndReplacesAnOldOne) {
  const std::string path = ScratchDir("ape_tags") + "/t.ape";
  ASSERT_EQ(EncodeFile(path, 2, 16, 44100, 2000, MakePcm(16, 2, 5000, 1)), 0);
  const auto audio = ReadFileBytes(path);
  ASSERT_EQ(TagFileSimple(path.c_str(), "Artist \xC3\xA9", "Album", "Title", "Comment", "Genre", "2024", "7", 0, 0),
            0);
  // The second call replaces the first tag as a whole: only its two non-empty fields remain, and
  // nullptr counts as empty.
  ASSERT_EQ(TagFileSimple(path.c_str(), "Second", "", "Title 2", nullptr, "", "", "", 0, 0), 0);
  const auto tagged = ReadFileBytes(path);
  ASSERT_GT(tagged.size(), audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), tagged.begin())) << "the audio stays as it was";
  tags::ApeTagReader reader(path);
  ASSERT_TRUE(reader.HasApeTag());
  EXPECT_EQ(reader.Version(), 2000);
  EXPECT_EQ(reader.TagBytes(), static_cast<int64_t>(tagged.size() - audio.size()));
  EXPECT_EQ(reader.Fields().size(), 2u);
  EXPECT_EQ(TagText(reader, "Artist"), "Second");
  EXPECT_EQ(TagText(reader, "Title"), "Title 2");
  EXPECT_EQ(TagText(reader, "Album"), "");
  EXPECT_EQ(Md5Hex(DecodeFile(path).pcm), Md5Hex(MakePcm(16, 2, 5000, 1)));

  // With every value empty the tag is removed, and the file is exactly the audio bytes again.
  ASSERT_EQ(TagFileSimple(path.c_str(), "", "", "", "", "", "", "", 0, 0), 0);
  EXPECT_EQ(ReadFileBytes(path), audio) << "no values: no tag";
  EXPECT_NE(TagFileSimple((path + ".missing").c_str(), "a", "", "", "", "", "", "", 0, 0), 0);
}

TEST(ApeTags, TagsOfARealFileAreReplacedBeforeItsId3v1Block) {
  const std::string path = ScratchDir("ape_tags_real") + "/t.ape";
  // The test works on a copy, so the fixture itself stays unchanged.
  WriteFileBytes(path, ReadFileBytes(FixturePath("ape399_high_apev2_id3v1.ape")));
  ASSERT_EQ(TagFileSimple(path.c_str(), "A", "B", "C", "", "", "", "", 0, 0), 0);
  tags::ApeTagReader reader(path);
  EXPECT_FALSE(reader.HasId3v1Tag());
  EXPECT_EQ(TagText(reader, "Title"), "C");
  EXPECT_EQ(Md5Hex(DecodeFile(path).pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
  // The tag has one item per non-empty field between two 32-byte blocks, and no ID3v1 block
  // remains after it.
  EXPECT_EQ(std::filesystem::file_size(path), 85212u + 32 + (8 + 7 + 1) + (8 + 6 + 1) + (8 + 6 + 1) + 32);
}

}  // namespace
}  // namespace velmo::apetest
