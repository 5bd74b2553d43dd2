// The APE tag reader: footer and item rules, the ID3v1 fallback, and the real APE files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tags/ape_tag_reader.h"
#include "test_support.h"

namespace velmo::tags {
namespace {

using testing::Append;
using testing::AppendLe32;
using testing::FixturePath;
using testing::Record;

// One item for the helper below; its flags go straight into the item's flag word, so the cases use
// 1 for a read-only item and 2 for a binary one.
struct Item {
  std::string key;
  std::string value;
  uint32_t flags = 0;
};

// Lays the items out back to back: the value length and the flags as little-endian 32-bit words,
// then the key, one zero byte and the value with no terminator. A "Title"/"t" item is 4 + 4 + 5 +
// 1 + 1 = 15 bytes.
std::vector<uint8_t> Items(const std::vector<Item>& items) {
  std::vector<uint8_t> out;
  for (const Item& i : items) {
    AppendLe32(out, static_cast<uint32_t>(i.value.size()));
    AppendLe32(out, i.flags);
    Append(out, i.key);
    out.push_back(0);
    Append(out, i.value);
  }
  return out;
}

// Builds the 32-byte block used as both footer and header: the "APETAGEX" marker (8 bytes) and
// four little-endian words (16 bytes) take 24 bytes, and the resize zero-fills the last 8.
std::vector<uint8_t> Footer(uint32_t version, uint32_t tagSize, uint32_t count, uint32_t flags) {
  std::vector<uint8_t> f;
  Append(f, "APETAGEX");
  AppendLe32(f, version);
  AppendLe32(f, tagSize);
  AppendLe32(f, count);
  AppendLe32(f, flags);
  f.resize(32, 0);
  return f;
}

// Some audio bytes, then an APE tag (with a header when asked) holding `items`.
std::vector<uint8_t> FileWithApeTag(const std::vector<Item>& items, uint32_t version = 2000, bool header = false,
                                    uint32_t count = 0xFFFFFFFF) {
  // 300 filler bytes come before the tag, so the reader has to locate the tag from the end of the
  // file, and TagBytes checks subtract these 300 bytes.
  std::vector<uint8_t> file(300, 0x55);
  const std::vector<uint8_t> body = Items(items);
  // The size field counts the items and the 32-byte footer but not the header, so the header and
  // the footer carry the same number.
  const auto size = static_cast<uint32_t>(body.size() + 32);
  // 0xFFFFFFFF means "use the real item count"; any other value lets a test write a count that
  // disagrees with the items.
  const uint32_t n = count == 0xFFFFFFFF ? static_cast<uint32_t>(items.size()) : count;
  // Bit 31 says the tag has a header and bit 29 marks this block as that header; the footer gets
  // bit 31 alone, or no bits when there is no header.
  if (header) Append(file, Footer(version, size, n, (1u << 31) | (1u << 29)));
  Append(file, body);
  Append(file, Footer(version, size, n, header ? (1u << 31) : 0));
  return file;
}

// Builds a 128-byte ID3v1 block: "TAG", the title from byte 3, bytes 125 and 126 as given, and the
// genre index at 127, with every other byte zero. Callers keep the title within its 30-byte slot.
std::vector<uint8_t> Id3v1(const std::string& title, uint8_t byte125, uint8_t byte126, uint8_t genre) {
  std::vector<uint8_t> b(128, 0);
  b[0] = 'T';
  b[1] = 'A';
  b[2] = 'G';
  std::copy(title.begin(), title.end(), b.begin() + 3);
  b[125] = byte125;
  b[126] = byte126;
  b[127] = genre;
  return b;
}

// Starts from "stale" so that a failed lookup shows up as the empty string the reader leaves
// behind rather than as old text. The status code is dropped and only the text is returned.
std::string Text(ApeTagReader& reader, const std::string& key) {
  std::string out = "stale";
  reader.GetText(key, out);
  return out;
}

// The tag has a header, and "Cover" is flagged 2 (binary); keys are matched without regard to
// case.
TEST(ApeTagTest, Version2000ItemsAndCaseInsensitiveKeys) {
  const std::vector<uint8_t> file =
      FileWithApeTag({{"Title", "Song"}, {"artist", "Band"}, {"Album", "\xE7\x88\xB6"}, {"Cover", "\x01\x02", 2}}, 2000, true);
  ApeTagReader reader(file);
  EXPECT_TRUE(reader.HasApeTag());
  EXPECT_FALSE(reader.HasId3v1Tag());
  EXPECT_EQ(reader.Version(), 2000);
  // TagBytes counts the header, the items and the footer, which is everything after the 300 filler
  // bytes.
  EXPECT_EQ(reader.TagBytes(), static_cast<int64_t>(file.size() - 300));
  TagRecord r;
  r.url = "stale";
  // ReadApeTags empties the record before filling it, which is why the preset url comes back
  // empty.
  ASSERT_TRUE(ReadApeTags(reader, r));
  EXPECT_EQ(r.title, "Song");
  EXPECT_EQ(r.artist, "Band");
  EXPECT_EQ(r.album, "\xE7\x88\xB6");
  EXPECT_TRUE(r.comment.empty());
  EXPECT_TRUE(r.url.empty());
  std::string out = "stale";
  // A missing key gives -1 and also clears the output string.
  EXPECT_EQ(reader.GetText("Comment", out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(reader.GetText("COVER", out), -1);  // binary items give no text
  // Find still returns the binary item itself, with both of its value bytes.
  EXPECT_EQ(reader.Find("cover")->value.size(), 2u);
}

TEST(ApeTagTest, Version1000ValuesAreSingleByteText) {
  // The value is nine bytes with a zero inside. Version 1000 reads it as single-byte text up to
  // the zero and converts it to UTF-8, so byte E9 becomes C3 A9 and "junk" is dropped.
  const std::vector<uint8_t> file = FileWithApeTag({{"Title", std::string("Caf\xE9\0junk", 9)}}, 1000);
  ApeTagReader reader(file);
  EXPECT_EQ(reader.Version(), 1000);
  EXPECT_EQ(Text(reader, "title"), "Caf\xC3\xA9");
}

TEST(ApeTagTest, MalformedUtf8IsRepaired) {
  // The default version 2000 takes values as UTF-8, so the stray FF byte becomes U+FFFD (EF BF
  // BD).
  const std::vector<uint8_t> file = FileWithApeTag({{"Title", "a\xFF"}});
  ApeTagReader reader(file);
  EXPECT_EQ(Text(reader, "Title"), "a\xEF\xBF\xBD");
}

TEST(ApeTagTest, AddRules) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<std::pair<std::string, std::string>> expected;  // key, value ("-" = absent)
  };
  // A later item with the same key, in any case, replaces the earlier one. A duplicate of an item
  // flagged 1 stops parsing at that point. An empty value removes the key and never adds one. A
  // key byte below 0x20 or equal to 0x7F stops parsing, and only the items before it are kept.
  const Case cases[] = {
      {"duplicate replaces in place", {{"Title", "a"}, {"Artist", "b"}, {"TITLE", "c"}}, {{"Title", "c"}, {"Artist", "b"}}},
      {"duplicate of read-only ends parsing",
       {{"Title", "a", 1}, {"Artist", "b"}, {"title", "c"}, {"Album", "d"}},
       {{"Title", "a"}, {"Artist", "b"}, {"Album", "-"}}},
      {"empty value removes", {{"Title", "a"}, {"Title", ""}, {"Artist", "b"}}, {{"Title", "-"}, {"Artist", "b"}}},
      {"empty value of unknown key", {{"Year", ""}, {"Artist", "b"}}, {{"Year", "-"}, {"Artist", "b"}}},
      {"key byte 0x7F ends parsing", {{"Title", "a"}, {"Bad\x7F", "x"}, {"Artist", "b"}}, {{"Title", "a"}, {"Artist", "-"}}},
      {"key byte below 0x20 ends parsing", {{"Title", "a"}, {"B\x1F", "x"}, {"Artist", "b"}}, {{"Title", "a"}, {"Artist", "-"}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = FileWithApeTag(c.items);
    ApeTagReader reader(file);
    for (const auto& [key, value] : c.expected) {
      std::string out;
      const int rc = reader.GetText(key, out);
      // Absent keys must give -1 and an empty string; present keys must give 0 and their value.
      EXPECT_EQ(rc, value == "-" ? -1 : 0) << c.name << " " << key;
      EXPECT_EQ(out, value == "-" ? "" : value) << c.name << " " << key;
    }
  }
  // In place: the replaced item keeps its position.
  const std::vector<uint8_t> file = FileWithApeTag({{"Title", "a"}, {"Artist", "b"}, {"TITLE", "c"}});
  ApeTagReader reader(file);
  ASSERT_EQ(reader.Fields().size(), 2u);
  // The replacing item keeps the first item's slot but takes the new key's spelling, and the item
  // count stays at two.
  EXPECT_EQ(reader.Fields()[0].key, "TITLE");
}

TEST(ApeTagTest, AtMost256Items) {
  std::vector<Item> items;
  // Adds 300 distinct keys, then a 301st item that repeats Key5.
  for (int i = 0; i < 300; ++i) items.push_back({"Key" + std::to_string(i), "v" + std::to_string(i)});
  items.push_back({"Key5", "replaced"});
  const std::vector<uint8_t> file = FileWithApeTag(items);
  ApeTagReader reader(file);
  // Only the first 256 distinct keys are kept, Key0 to Key255.
  EXPECT_EQ(reader.Fields().size(), 256u);
  EXPECT_EQ(Text(reader, "Key255"), "v255");
  EXPECT_EQ(Text(reader, "Key256"), "");
  // A duplicate that comes after the limit still replaces its item, because it adds no new key.
  EXPECT_EQ(Text(reader, "key5"), "replaced");
}

TEST(ApeTagTest, FooterRules) {
  struct Case {
    const char* name;
    uint32_t version, count, flags;
    bool accepted;
  };
  // Versions 2000 and 1000 are accepted and 3000 is refused. A footer that carries the header bit
  // 29 is refused. An item count of 65536 is accepted and 65537 is refused.
  const Case cases[] = {{"version 2000", 2000, 1, 0, true},          {"version 1000", 1000, 1, 0, true},
                        {"version 3000", 3000, 1, 0, false},         {"header bit", 2000, 1, 1u << 29, false},
                        {"65536 items", 2000, 65536, 0, true},       {"65537 items", 2000, 65537, 0, false}};
  const std::vector<uint8_t> body = Items({{"Title", "t"}});
  for (const Case& c : cases) {
    // 100 zero bytes, then the items with no header; the size field counts the items plus the
    // footer.
    std::vector<uint8_t> file(100, 0);
    Append(file, body);
    Append(file, Footer(c.version, static_cast<uint32_t>(body.size() + 32), c.count, c.flags));
    ApeTagReader reader(file);
    EXPECT_EQ(reader.HasApeTag(), c.accepted) << c.name;
    EXPECT_EQ(Text(reader, "Title"), c.accepted ? "t" : "") << c.name;
    TagRecord r;
    // With neither an APE tag nor an ID3v1 block, ReadApeTags returns false.
    EXPECT_EQ(ReadApeTags(reader, r), c.accepted) << c.name;
  }
}

TEST(ApeTagTest, SizesThatLie) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool hasTag;
    const char* title;
  };
  // 20 zero bytes, then the given items, then a version 2000 footer whose size and count may not
  // fit them.
  auto withFooter = [](std::vector<uint8_t> items, uint32_t size, uint32_t count) {
    std::vector<uint8_t> file(20, 0);
    Append(file, items);
    Append(file, Footer(2000, size, count, 0));
    return file;
  };
  const std::vector<uint8_t> good = Items({{"Title", "t"}});
  const auto goodSize = static_cast<uint32_t>(good.size() + 32);
  std::vector<uint8_t> hugeValue = Items({{"Title", "t"}});
  // Sets bytes 0 and 3 of the little-endian value length, giving 0x7F0000FF, far more than the tag
  // holds.
  hugeValue[0] = 0xFF;
  hugeValue[3] = 0x7F;
  std::vector<uint8_t> unterminated;
  // Value length 0 and flags 0, followed by ten key bytes with no zero after them inside the tag.
  AppendLe32(unterminated, 0);
  AppendLe32(unterminated, 0);
  Append(unterminated, "TitleTitle");
  std::vector<uint8_t> valueEatsKey = Items({{"Title", "t"}});
  valueEatsKey[0] = 7;  // the zero after the key now lies inside the value's room
  // A size larger than the file, below 32, or above 32 plus 16 MiB makes the reader refuse the
  // whole tag. A broken item keeps the tag but adds no item. 50 claimed items still give the one
  // real item. A bare 32-byte footer counts as a tag with no items.
  const Case cases[] = {
      {"tag larger than the file", withFooter(good, 1000, 1), false, ""},
      {"tag size below 32", withFooter(good, 31, 1), false, ""},
      {"tag size above the limit", withFooter(good, 32 + 16 * 1024 * 1024 + 1, 1), false, ""},
      {"more items than bytes", withFooter(good, goodSize, 50), true, "t"},
      {"value size beyond the tag", withFooter(hugeValue, goodSize, 1), true, ""},
      {"unterminated key", withFooter(unterminated, static_cast<uint32_t>(unterminated.size() + 32), 1), true, ""},
      {"value size covering the key's end", withFooter(valueEatsKey, goodSize, 1), true, ""},
      {"footer only", Footer(2000, 32, 0, 0), true, ""},
      {"cut footer", std::vector<uint8_t>{'A', 'P', 'E'}, false, ""},
      {"empty file", {}, false, ""},
  };
  for (const Case& c : cases) {
    ApeTagReader reader(c.file);
    EXPECT_EQ(reader.HasApeTag(), c.hasTag) << c.name;
    EXPECT_EQ(Text(reader, "Title"), c.title) << c.name;
  }
}

TEST(ApeTagTest, MaximumSizeTag) {
  // Items of exactly 16 MiB are read; one byte more and the footer is refused.
  for (const uint32_t extra : {0u, 1u}) {
    // Builds one item that fills exactly itemBytes: 8 bytes of length and flags, the key "Title",
    // its zero, and a value of itemBytes - 14 bytes.
    const uint32_t itemBytes = 16 * 1024 * 1024 + extra;
    const std::string key = "Title";
    std::vector<uint8_t> file;
    file.reserve(itemBytes + 64);
    AppendLe32(file, static_cast<uint32_t>(itemBytes - 8 - key.size() - 1));
    AppendLe32(file, 0);
    Append(file, key);
    file.push_back(0);
    file.resize(itemBytes, 'v');
    // The footer size is the items plus 32. With extra 0 that gives 16 MiB + 32, the largest size
    // accepted; with extra 1 it is one byte over.
    Append(file, Footer(2000, itemBytes + 32, 1, 0));
    ApeTagReader reader(file);
    EXPECT_EQ(reader.HasApeTag(), extra == 0);
    std::string out;
    EXPECT_EQ(reader.GetText("Title", out), extra == 0 ? 0 : -1);
    // For extra 0 the value holds 16777216 - 14 = 16777202 bytes; a refused tag leaves the output
    // empty.
    EXPECT_EQ(out.size(), extra == 0 ? itemBytes - 14 : 0u);
  }
}

TEST(ApeTagTest, Id3v1BlockGivesItems) {
  struct Case {
    uint8_t b125, b126, genre;
    const char* track;
    const char* genreText;
  };
  // Byte 125 zero with byte 126 nonzero gives a track, while a nonzero byte 125 ('x') gives none.
  // Genres 255 and 148 both come out as "Undefined".
  const Case cases[] = {{0, 0, 255, "", "Undefined"},
                        {0, 9, 133, "9", "Black Punk"},
                        {'x', 9, 85, "", "Bebop"},
                        {0, 1, 148, "1", "Undefined"},
                        {0, 2, 17, "2", "Rock"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file(50, 0);
    // The E9 byte and the two trailing spaces test Latin-1 conversion and trimming; the title
    // comes back as "Caf" followed by C3 A9.
    Append(file, Id3v1("Caf\xE9  ", c.b125, c.b126, c.genre));
    ApeTagReader reader(file);
    EXPECT_TRUE(reader.HasId3v1Tag());
    EXPECT_FALSE(reader.HasApeTag());
    // With no APE tag, TagBytes counts only the 128-byte block.
    EXPECT_EQ(reader.TagBytes(), 128);
    TagRecord r;
    ASSERT_TRUE(ReadApeTags(reader, r));
    EXPECT_EQ(r.title, "Caf\xC3\xA9");
    EXPECT_EQ(r.track, c.track);
    EXPECT_EQ(r.genre, c.genreText);
    EXPECT_TRUE(r.artist.empty());
    EXPECT_EQ(reader.Find("Artist"), nullptr);  // empty slots add no item
  }
}

TEST(ApeTagTest, ApeTagBeforeId3v1IsRead) {
  // The APE title is longer than the 30-byte ID3v1 slot and the artist is not Latin-1, so a
  // reading taken from the ID3v1 block would show up.
  std::vector<uint8_t> file = FileWithApeTag({{"Title", "Full APE title beyond thirty bytes"}, {"Artist", "\xE7\x88\xB6"}});
  Append(file, Id3v1("Full APE title beyond thirty b", 0, 4, 17));
  ApeTagReader reader(file);
  EXPECT_TRUE(reader.HasApeTag());
  EXPECT_TRUE(reader.HasId3v1Tag());
  // TagBytes covers the APE tag together with the ID3v1 block that follows it.
  EXPECT_EQ(reader.TagBytes(), static_cast<int64_t>(file.size() - 300));
  TagRecord r;
  ASSERT_TRUE(ReadApeTags(reader, r));
  EXPECT_EQ(r.title, "Full APE title beyond thirty bytes");
  EXPECT_EQ(r.artist, "\xE7\x88\xB6");
  EXPECT_TRUE(r.genre.empty());  // the ID3v1 block only stands in for a missing APE tag
  EXPECT_TRUE(r.track.empty());
}

TEST(ApeTagTest, UnopenableFileHasNoTags) {
  // A missing path, a named pipe and a directory are tried. None of them is a readable file, and a
  // blocking open of the pipe would hang the test, so the test finishing also shows the pipe is
  // not waited on.
  const std::string fifo = (testing::ScratchDir() / "pipe.ape").string();
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/nonexistent/file.ape"), fifo, testing::ScratchDir().string()}) {
    ApeTagReader reader(path);
    EXPECT_FALSE(reader.HasApeTag()) << path;
    EXPECT_FALSE(reader.HasId3v1Tag()) << path;
    TagRecord r;
    r.title = "x";
    EXPECT_FALSE(ReadApeTags(reader, r)) << path;
    // Even a failed read leaves the record empty, clearing the preset title.
    EXPECT_TRUE(r.Empty());
  }
}

TEST(ApeTagTest, AnalysisRunsOnTheFirstQuery) {
  const std::vector<uint8_t> file = FileWithApeTag({{"Title", "t"}});
  // Passing false defers the analysis; Version still reports 2000, so the first query runs it.
  ApeTagReader reader(file, false);
  EXPECT_EQ(reader.Version(), 2000);
}

// Holds a fixture file name, the return value expected from ReadApeFileTags, and the record it
// should fill.
struct ApeFixtureCase {
  const char* file;
  bool hasTags;
  TagRecord expected;
};

class ApeFixtureTest : public ::testing::TestWithParam<ApeFixtureCase> {};

// Every field in kAllTagFields is compared, so any field the case leaves out must come back empty.
TEST_P(ApeFixtureTest, ReadsTheManifestValues) {
  TagRecord r;
  EXPECT_EQ(ReadApeFileTags(FixturePath(GetParam().file), r), GetParam().hasTags);
  for (TagField f : kAllTagFields) {
    EXPECT_EQ(FieldOf(r, f), FieldOf(GetParam().expected, f)) << TagFieldName(f);
  }
}

// Files with no tags, or with only a leading ID3v2 tag, give false. Each of the other cases lists
// every field it should yield.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ApeFixtureTest,
    ::testing::Values(
        ApeFixtureCase{"ape399_high_notags.ape", false, {}},
        ApeFixtureCase{"ape399_high_id3v2.ape", false, {}},  // a leading ID3v2 tag is not an APE file's tag
        ApeFixtureCase{"ape399_high_apev2_id3v1.ape", true,
                       Record({{TagField::kTitle, std::string(2048, 'x')},
                               {TagField::kArtist, std::string(2048, 'x')},
                               {TagField::kAlbum, std::string(2048, 'x')}})},
        // Version 1000: values are single-byte text (these are GB18030 bytes, read as ISO-8859-1).
        ApeFixtureCase{"ape399_normal_apev1_gb18030.ape", true,
                       Record({{TagField::kArtist, "\xC3\x90\xC2\xA1\xC2\xBB\xC2\xA2\xC2\xB6\xC3\x93"},
                               {TagField::kAlbum, "\xC3\x84\xC3\x90\xC2\xBA\xC2\xA2\xC2\xB2\xC2\xBB\xC2\xBF\xC3\x9E"},
                               {TagField::kTitle,
                                "03\xC2\xBA\xC3\x99!\xC3\x84\xC3\xA3\xC3\x90\xC2\xB4\xC3\x88\xC3\x95\xC2\xBC\xC3\x87"
                                "\xC3\x82\xC3\xB0?"},
                               {TagField::kGenre, "Pop"},
                               {TagField::kYear, "1989"},
                               {TagField::kComment, "Exact Audio Copy"},
                               {TagField::kTrack, "3"}})},
        ApeFixtureCase{"ape399_normal_apev2_utf8_cover.ape", true,
                       Record({{TagField::kAlbum, "\xE7\x88\xB6"},
                               {TagField::kArtist, "Artist"},
                               {TagField::kComment, "Test!"},
                               {TagField::kGenre, "Test"},
                               {TagField::kTitle, "Title"},
                               {TagField::kTrack, "22"},
                               {TagField::kYear, "2017"}})},
        ApeFixtureCase{"ape399_8bit_mono_apev2.ape", true,
                       Record({{TagField::kTitle, "0 5"}, {TagField::kYear, "1859"}})},
        // An MP3 file ending in APEv2, Lyrics3 and ID3v1: the APE tag is not right before the
        // ID3v1 block, so the ID3v1 block gives the items.
        ApeFixtureCase{"mp3_id3v24_apev2_lyrics3_id3v1.mp3", true,
                       Record({{TagField::kTitle, "A song"},
                               {TagField::kArtist, "Auth"},
                               {TagField::kYear, "0"},
                               {TagField::kGenre, "House"}})}));

// The file holds two items with this key. The second replaces the first in place, has type 1
// (binary) and gives no text, and lookup in any letter case still finds it.
TEST(ApeFixtureTest, CoverArtItemsAreBinaryAndDuplicatesReplace) {
  ApeTagReader reader(FixturePath("ape399_normal_apev2_utf8_cover.ape"));
  EXPECT_EQ(reader.Version(), 2000);
  const ApeTagField* cover = reader.Find("cover art (front)");
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->Type(), 1u);
  EXPECT_EQ(cover->value.size(), 7964u);  // the second of the two items
  size_t covers = 0;
  // Counts exact-spelling matches to show that only one item with this key remains.
  for (const ApeTagField& f : reader.Fields()) covers += f.key == "Cover Art (Front)";
  EXPECT_EQ(covers, 1u);
  std::string out;
  EXPECT_EQ(reader.GetText("Cover Art (Front)", out), -1);
  EXPECT_EQ(Text(reader, "TEST"), "xxx");
}

}  // namespace
}  // namespace velmo::tags
