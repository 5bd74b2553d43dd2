// ID3v1 and ID3v2 build and parse on memory blocks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "engine/tags/id3v1.h"
#include "engine/tags/id3v2.h"
#include "test_support.h"

namespace velmo::tags {
namespace {

using testing::Append;
using testing::AppendBe32;
using testing::AppendSyncsafe;

// Copies width raw bytes from offset at, zeros included, so a slot's padding is part of what is
// compared.
std::string SlotText(const Id3v1Block& b, size_t at, size_t width) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}

TEST(Id3v1BuildTest, TitleOnlyBlock) {
  TagRecord r;
  r.title = "A";
  Id3v1Block b{};
  ASSERT_TRUE(BuildId3v1Tag(r, b));
  // Layout: "TAG" at 0 and the 30-byte title at 3, then artist, album, year at 93, comment at 97,
  // and genre at 127.
  EXPECT_EQ(SlotText(b, 0, 3), "TAG");
  EXPECT_EQ(b[3], 'A');
  for (size_t i = 4; i < 127; ++i) EXPECT_EQ(b[i], 0) << i;
  // With only a title, bytes 4 to 126 stay zero and the genre is 255, which means no genre.
  EXPECT_EQ(b[127], 255);
}

TEST(Id3v1BuildTest, NothingForEmptyOrEncoderOnlyRecords) {
  const TagRecord empty;
  TagRecord encoderOnly;
  encoderOnly.encoder = "x";
  uint8_t buffer[200] = {};
  for (const TagRecord* r : {&empty, static_cast<const TagRecord*>(&encoderOnly)}) {
    // The buffer form returns the number of bytes written; 0 means no block was written.
    EXPECT_EQ(BuildId3v1Tag(*r, buffer, sizeof buffer), 0u);
    EXPECT_FALSE(HasId3v2Content(*r));
    EXPECT_TRUE(BuildId3v2Tag(*r).empty());
  }
  // Copyright and url have no ID3v1 slot but make an ID3v2 tag.
  TagRecord noSlot;
  noSlot.url = "http://x";
  noSlot.copyright = "c";
  EXPECT_EQ(BuildId3v1Tag(noSlot, buffer, sizeof buffer), 0u);
  EXPECT_EQ(BuildId3v2Tag(noSlot).size(), 1024u);
  TagRecord title;
  title.title = "t";
  // A 127-byte buffer is one byte short of a block, so nothing is written.
  EXPECT_EQ(BuildId3v1Tag(title, buffer, 127), 0u);
  EXPECT_EQ(BuildId3v1Tag(title, buffer, 128), 128u);
}

TEST(Id3v1BuildTest, TrackCommentGenreAndCutting) {
  TagRecord r;
  r.track = "7";
  r.comment = std::string(40, 'c');
  r.title = std::string(40, 't');
  r.genre = "Rock";
  r.year = "20245";
  Id3v1Block b{};
  ASSERT_TRUE(BuildId3v1Tag(r, b));
  // The 40-byte title is cut to 30, and the five-character year is cut to its first four
  // characters.
  EXPECT_EQ(SlotText(b, 3, 30), std::string(30, 't'));
  EXPECT_EQ(SlotText(b, 93, 4), "2024");
  // With a track set, the comment keeps 28 bytes, byte 125 is zero and byte 126 holds track 7
  // (ID3v1.1).
  EXPECT_EQ(SlotText(b, 97, 28), std::string(28, 'c'));
  EXPECT_EQ(b[125], 0);
  EXPECT_EQ(b[126], 7);
  // "Rock" maps to genre index 17.
  EXPECT_EQ(b[127], 17);

  r.track.clear();
  r.genre = "Dance Music";
  ASSERT_TRUE(BuildId3v1Tag(r, b));
  // Without a track, the comment takes all 30 bytes, up to and including byte 126.
  EXPECT_EQ(SlotText(b, 97, 30), std::string(30, 'c'));
  // A genre name that maps to no index gives 255.
  EXPECT_EQ(b[127], 255);
}

TEST(Id3v1BuildTest, TextIsWrittenAsLatin1) {
  TagRecord r;
  r.title = "Caf\xC3\xA9 \xD0\x96 \xF0\x9F\x8E\xB5";  // e-acute, Cyrillic Zhe, one emoji
  Id3v1Block b{};
  ASSERT_TRUE(BuildId3v1Tag(r, b));
  // é becomes its Latin-1 byte E9, and each character outside Latin-1 (the Cyrillic letter and the
  // emoji) becomes a single '?'; the slot is zero after the text.
  EXPECT_EQ(SlotText(b, 3, 10), std::string("Caf\xE9" " ? ?\0", 10));
  TagRecord back;
  ASSERT_TRUE(ParseId3v1Tag(b, back));
  // Reading back turns E9 into UTF-8 again, while the question marks stay.
  EXPECT_EQ(back.title, "Caf\xC3\xA9 ? ?");
}

// A block with only the marker and bytes 125 to 127 set; every text slot is zero.
Id3v1Block MakeId3v1(uint8_t byte125, uint8_t byte126, uint8_t genre) {
  Id3v1Block b{};
  b[0] = 'T';
  b[1] = 'A';
  b[2] = 'G';
  b[125] = byte125;
  b[126] = byte126;
  b[127] = genre;
  return b;
}

TEST(Id3v1ParseTest, TrackAndGenreRules) {
  struct Case {
    uint8_t b125, b126, genre;
    const char* track;
    const char* genreText;
  };
  // Track 0 leaves the track as it was, and genre 255 leaves the genre. A nonzero byte 125 means
  // ID3v1.0, so no track is read. Index 148 gives no genre name and leaves the genre. 255 is
  // accepted as a track number.
  const Case cases[] = {{0, 0, 17, "old", "Rock"},     {0, 12, 255, "12", "old"},  {0, 255, 147, "255", "Synthpop"},
                        {'x', 12, 148, "old", "old"},  {0, 1, 133, "1", "Negerpunk"}};
  for (const Case& c : cases) {
    TagRecord r;
    r.track = "old";
    r.genre = "old";
    r.title = "old";
    // Every field starts as "old", so whatever the block leaves alone stays visible.
    ASSERT_TRUE(ParseId3v1Tag(MakeId3v1(c.b125, c.b126, c.genre), r));
    EXPECT_EQ(r.track, c.track);
    EXPECT_EQ(r.genre, c.genreText);
    EXPECT_EQ(r.title, "");  // an empty slot empties the field
  }
}

TEST(Id3v1ParseTest, SlotsEndAtZeroOrLoseTrailingSpaces) {
  Id3v1Block b = MakeId3v1('m', 'm', 0);
  const std::string title = "Padded title with spaces      ";  // 30 bytes, no zero
  std::copy(title.begin(), title.end(), b.begin() + 3);
  const std::string artist("Artist\0junk", 11);
  std::copy(artist.begin(), artist.end(), b.begin() + 33);
  const std::string comment(30, 'k');
  std::copy(comment.begin(), comment.end(), b.begin() + 97);
  b[57] = 0xE9;  // after the artist's zero: ignored
  TagRecord r;
  ASSERT_TRUE(ParseId3v1Tag(b, r));
  // A 30-byte slot with no zero is taken whole and then loses its trailing spaces.
  EXPECT_EQ(r.title, "Padded title with spaces");
  EXPECT_EQ(r.artist, "Artist");
  EXPECT_EQ(r.comment, std::string(30, 'k'));  // ID3v1.0: the comment has all 30 bytes
  // Byte 125 is 'm' rather than zero, so no track is read.
  EXPECT_TRUE(r.track.empty());
}

TEST(Id3v1ParseTest, RejectsWhatIsNotABlock) {
  TagRecord r;
  r.title = "keep";
  Id3v1Block b = MakeId3v1(0, 0, 0);
  // A lowercase 't' is not the "TAG" marker.
  b[0] = 't';
  EXPECT_FALSE(ParseId3v1Tag(b, r));
  const std::vector<uint8_t> shortBlock = {'T', 'A', 'G'};
  EXPECT_FALSE(ParseId3v1Tag(shortBlock, r));
  // Neither refused input changes the record.
  EXPECT_EQ(r.title, "keep");
}

TEST(Id3v2BuildTest, TitleOnlyGivesTheMinimumTag) {
  TagRecord r;
  r.title = "A";
  const std::vector<uint8_t> tag = BuildId3v2Tag(r);
  // 1024 bytes is the minimum size; the body is zero-padded up to it.
  ASSERT_EQ(tag.size(), 1024u);
  const std::vector<uint8_t> header(tag.begin(), tag.begin() + 10);
  // Version 3, no flags, and a syncsafe size of (0x07 << 7) | 0x76 = 1014, which with the 10-byte
  // header makes 1024.
  EXPECT_EQ(header, (std::vector<uint8_t>{'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x07, 0x76}));
  std::vector<uint8_t> frames;
  // TENC comes first and is written from kVersionLiteral even though the record has no encoder.
  const std::string encoder = kVersionLiteral;
  Append(frames, "TENC");
  AppendBe32(frames, static_cast<uint32_t>(1 + encoder.size()));
  // Two flag bytes, the first being 0x40, then encoding 0 (Latin-1) ahead of the text.
  Append(frames, std::vector<uint8_t>{0x40, 0x00, 0x00});
  Append(frames, encoder);
  Append(frames, "TIT2");
  // TIT2 size 2: the encoding byte plus "A".
  AppendBe32(frames, 2);
  Append(frames, std::vector<uint8_t>{0, 0, 0, 'A'});
  ASSERT_EQ(std::vector<uint8_t>(tag.begin() + 10, tag.begin() + 10 + static_cast<long>(frames.size())), frames);
  // Everything after the frames is zero padding.
  for (size_t i = 10 + frames.size(); i < tag.size(); ++i) ASSERT_EQ(tag[i], 0) << i;
  EXPECT_TRUE(r.encoder.empty());  // the record is left as it was
}

TEST(Id3v2BuildTest, FrameOrderAndExistingEncoder) {
  TagRecord r;
  r.title = "T";
  r.artist = "Ar";
  r.album = "Al";
  r.year = "1999";
  r.comment = "Co";
  r.track = "7";
  r.url = "http://u";
  r.copyright = "(c)";
  r.genre = "Rock";
  r.encoder = "Other encoder";
  const std::vector<uint8_t> tag = BuildId3v2Tag(r);
  ASSERT_FALSE(tag.empty());
  std::vector<std::string> ids;
  size_t pos = 10;
  // Walks the frames until it meets a zero byte, where padding starts, or until fewer than ten
  // bytes remain.
  while (pos + 10 <= tag.size() && tag[pos] != 0) {
    ids.emplace_back(reinterpret_cast<const char*>(&tag[pos]), 4);
    // Version 3 frame sizes are plain big-endian numbers, not syncsafe.
    const uint32_t size = (uint32_t{tag[pos + 4]} << 24) | (uint32_t{tag[pos + 5]} << 16) |
                          (uint32_t{tag[pos + 6]} << 8) | tag[pos + 7];
    const std::string id = ids.back();
    EXPECT_EQ(tag[pos + 8], id == "TENC" ? 0x40 : 0x00) << id;
    if (id == "COMM") {
      // Size 7 = encoding 1 + language 3 + empty description's zero 1 + "Co" 2.
      EXPECT_EQ(size, 1u + 3 + 1 + 2);  // COMM is 15 + n bytes with its header
    } else if (id == "WXXX") {
      EXPECT_EQ(size, 1u + 1 + 8);  // WXXX is 12 + n
    } else if (id == "TCON") {
      EXPECT_EQ(size, 1u + 4);  // text frames are 11 + n
    }
    pos += 10 + size;
  }
  // The frames come in a fixed order; the four-digit year "1999" adds no TDAT.
  EXPECT_EQ(ids, (std::vector<std::string>{"TENC", "WXXX", "TCOP", "TCON", "TRCK", "COMM", "TYER", "TIT2", "TPE1", "TALB"}));
  TagRecord back;
  ASSERT_TRUE(ParseId3v2Tag(tag, back));
  // The record's own encoder is written in place of kVersionLiteral, and every field reads back
  // equal.
  EXPECT_EQ(back, r);
}

TEST(Id3v2BuildTest, TooLargeForTheBufferGivesNoTag) {
  TagRecord r;
  r.title = "t";
  r.comment = std::string(16384, 'c');
  // A 16384-byte comment on its own exceeds a 16 KiB limit, so the whole tag is refused rather
  // than cut short; a 16-byte buffer gets nothing either.
  EXPECT_TRUE(BuildId3v2Tag(r, 16384).empty());
  uint8_t buffer[16] = {};
  EXPECT_EQ(BuildId3v2Tag(r, buffer, sizeof buffer), 0u);
  r.comment = std::string(16384 - 10 - 11 - 28 - 11 - 1 - 15, 'c');  // exactly fills 16 KiB
  EXPECT_EQ(BuildId3v2Tag(r, 16384).size(), 16384u);
  r.comment.push_back('c');
  // One more comment byte pushes the tag past the limit, and again nothing is built.
  EXPECT_TRUE(BuildId3v2Tag(r, 16384).empty());
  // The ID3v1 block is built regardless.
  Id3v1Block b{};
  // The ID3v1 block does not depend on the ID3v2 size.
  EXPECT_TRUE(BuildId3v1Tag(r, b));
}

// A long comment (8,500 non-Latin characters, 17 KB as UTF-16) is written whole by the
// writer's own capacity, and reads back unchanged.
TEST(Id3v2BuildTest, TagsLargerThan16KiBAreWrittenWhole) {
  TagRecord r;
  r.title = "Long notes";
  // 8500 two-byte UTF-8 letters; in UTF-16 the comment alone takes 17000 bytes.
  for (int i = 0; i < 8500; ++i) r.comment += "\xD0\x96";  // Cyrillic Zhe
  const std::vector<uint8_t> tag = BuildId3v2Tag(r);
  ASSERT_GT(tag.size(), 16384u);
  // The header size is syncsafe, taking seven bits from each of bytes 6 to 9.
  const uint32_t size = (uint32_t{tag[6]} << 21) | (uint32_t{tag[7]} << 14) |
                        (uint32_t{tag[8]} << 7) | tag[9];
  // The declared size plus the 10-byte header covers the whole vector, so nothing lies beyond it.
  EXPECT_EQ(size + 10, tag.size());
  TagRecord back;
  ASSERT_TRUE(ParseId3v2Tag(tag, back));
  EXPECT_EQ(back.comment, r.comment);
  EXPECT_EQ(back.title, r.title);
}

// TYER takes only a four-digit year; the day and month of a full date go into TDAT (DDMM).
// Reading puts the date together again.
TEST(Id3v2BuildTest, DatesAreSplitIntoYearAndDayMonth) {
  struct Case {
    const char* date;
    const char* tyer;
    const char* tdat;  // nullptr: no TDAT frame
    const char* readBack;
  };
  // "1997-06-20" gives TYER "1997" and TDAT "2006", that is day 20 then month 06. A year-month
  // date gives no TDAT and loses its month. A full timestamp keeps only its date.
  const Case cases[] = {
      {"1997-06-20", "1997", "2006", "1997-06-20"},
      {"1997", "1997", nullptr, "1997"},
      {"1997-06", "1997", nullptr, "1997"},
      {"2018-04-26T13:26:19-05:00", "2018", "2604", "2018-04-26"},
      {"20245", "20245", nullptr, "20245"},        // no year of four digits: kept whole
      {"ca. 1990", "ca. 1990", nullptr, "ca. 1990"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    TagRecord r;
    r.title = "t";
    r.year = c.date;
    const std::vector<uint8_t> tag = BuildId3v2Tag(r);
    const std::string bytes(tag.begin(), tag.end());
    const auto frameText = [&bytes](const char* id) -> std::optional<std::string> {
      const size_t at = bytes.find(id);
      if (at == std::string::npos) return std::nullopt;
      // Reads only the low two size bytes, which is enough for these short frames. The text starts
      // 11 bytes in, after the 10-byte header and the encoding byte, and size - 1 leaves that
      // encoding byte out.
      const size_t size = (uint8_t(bytes[at + 6]) << 8) | uint8_t(bytes[at + 7]);
      return bytes.substr(at + 11, size - 1);
    };
    EXPECT_EQ(frameText("TYER"), std::optional<std::string>(c.tyer));
    EXPECT_EQ(frameText("TDAT"),
              c.tdat ? std::optional<std::string>(c.tdat) : std::optional<std::string>());
    TagRecord back;
    ASSERT_TRUE(ParseId3v2Tag(tag, back));
    EXPECT_EQ(back.year, c.readBack);
    // Id3v2YearAsRead gives the same read-back value without building a tag.
    EXPECT_EQ(Id3v2YearAsRead(c.date), c.readBack);
  }
}

TEST(Id3v2BuildTest, NonLatin1TextIsWrittenAsUtf16WithByteOrderMark) {
  TagRecord r;
  r.title = "\xD0\x9F\xD1\x80\xD0\xB8";  // Cyrillic "Pri"
  r.artist = "Caf\xC3\xA9";            // fits ISO-8859-1: written as encoding 0
  const std::vector<uint8_t> tag = BuildId3v2Tag(r);
  const std::string bytes(tag.begin(), tag.end());
  const size_t tit2 = bytes.find("TIT2");
  ASSERT_NE(tit2, std::string::npos);
  // Size 9 = encoding 1 + the two-byte mark + three UTF-16 units, with no terminator.
  EXPECT_EQ(bytes.substr(tit2 + 4, 4), std::string("\0\0\0\x09", 4));
  // Encoding 1 with the mark FF FE, so each unit follows with its low byte first.
  EXPECT_EQ(bytes.substr(tit2 + 10, 9), std::string("\x01\xFF\xFE\x1F\x04\x40\x04\x38\x04", 9));
  const size_t tpe1 = bytes.find("TPE1");
  // Encoding 0, then four Latin-1 bytes, with é as E9.
  EXPECT_EQ(bytes.substr(tpe1 + 10, 5), std::string("\x00" "Caf\xE9", 5));
}

TEST(Id3v2RoundTripTest, NonAsciiTextSurvives) {
  const char* texts[] = {
      "Caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m",                 // accents (ISO-8859-1)
      "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",  // Cyrillic
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE7\x88\xB6",                 // CJK
      "\xF0\x9F\x8E\xB5 music \xE2\x82\xAC",                              // beyond U+FFFF and euro
  };
  for (const char* text : texts) {
    TagRecord r;
    r.title = text;
    r.artist = text;
    r.album = text;
    r.comment = text;
    r.genre = text;
    r.copyright = text;
    r.track = "3/9";
    r.year = "2001";
    r.encoder = text;
    TagRecord back;
    // Every text field, encoder included, must come back byte for byte, even a character beyond
    // U+FFFF that needs a surrogate pair.
    ASSERT_TRUE(ParseId3v2Tag(BuildId3v2Tag(r), back));
    EXPECT_EQ(back, r) << text;
  }
}

TEST(Id3v2RoundTripTest, UrlBeyondLatin1IsPercentEncoded) {
  TagRecord r;
  r.title = "t";
  r.url = "http://example.org/\xC3\xA9/\xE7\x88\xB6";
  TagRecord back;
  ASSERT_TRUE(ParseId3v2Tag(BuildId3v2Tag(r), back));
  // The é, which lies inside Latin-1, comes back unchanged; the CJK character's three UTF-8 bytes
  // come back as upper-case %XX escapes.
  EXPECT_EQ(back.url, "http://example.org/\xC3\xA9/%E7%88%B6");
}

// Builds a tag by hand: header with the given version and flags, then the body.
std::vector<uint8_t> Tag(uint8_t major, uint8_t flags, const std::vector<uint8_t>& body) {
  // The major version, a revision of 0, and the flags at offset 5; the body size follows as four
  // syncsafe bytes.
  std::vector<uint8_t> t = {'I', 'D', '3', major, 0, flags};
  AppendSyncsafe(t, static_cast<uint32_t>(body.size()));
  Append(t, body);
  return t;
}

// The size is plain big-endian for version 3, or syncsafe when asked for version 4; the first flag
// byte is always 0.
std::vector<uint8_t> Frame(const std::string& id, const std::vector<uint8_t>& data, uint8_t flags2 = 0,
                           bool syncsafeSize = false) {
  std::vector<uint8_t> f;
  Append(f, id);
  if (syncsafeSize) {
    AppendSyncsafe(f, static_cast<uint32_t>(data.size()));
  } else {
    AppendBe32(f, static_cast<uint32_t>(data.size()));
  }
  f.push_back(0);
  f.push_back(flags2);
  Append(f, data);
  return f;
}

// Frame data made of the encoding byte followed by the given bytes, with no terminator.
std::vector<uint8_t> Text(uint8_t encoding, const std::string& bytes) {
  std::vector<uint8_t> d = {encoding};
  Append(d, bytes);
  return d;
}

TEST(Id3v2ParseTest, TextEncodings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string expected;
  };
  // Encodings 0 to 3 are Latin-1, UTF-16 with an optional mark, UTF-16BE and UTF-8. Text stops at
  // the first terminator, and UTF-16 without a mark is read low byte first. An odd last byte is
  // dropped, while a lone surrogate or a cut UTF-8 sequence becomes U+FFFD. An encoding byte alone
  // empties the field.
  const Case cases[] = {
      {"latin1", Text(0, "Caf\xE9"), "Caf\xC3\xA9"},
      {"latin1 up to zero", Text(0, std::string("ab\0cd", 5)), "ab"},
      {"utf16 FF FE", Text(1, std::string("\xFF\xFE" "A\0", 4)), "A"},
      {"utf16 FE FF", Text(1, std::string("\xFE\xFF\0A\x04\x1F", 6)), "A\xD0\x9F"},
      {"utf16 without mark is little-endian", Text(1, std::string("A\0B\0", 4)), "AB"},
      {"utf16 terminator", Text(1, std::string("\xFF\xFE" "A\0\0\0B\0", 8)), "A"},
      {"utf16 odd byte dropped", Text(1, std::string("\xFF\xFE" "A\0B", 5)), "A"},
      {"utf16 surrogate pair", Text(1, std::string("\xFF\xFE\x3C\xD8\xB5\xDF", 6)), "\xF0\x9F\x8E\xB5"},
      {"utf16 lone surrogate", Text(1, std::string("\xFF\xFE\x3C\xD8", 4)), "\xEF\xBF\xBD"},
      {"utf16be", Text(2, std::string("\0A\x04\x1F", 4)), "A\xD0\x9F"},
      {"utf8", Text(3, "\xE7\x88\xB6!"), "\xE7\x88\xB6!"},
      {"utf8 malformed", Text(3, "a\xC3"), "a\xEF\xBF\xBD"},
      {"encoding only", Text(1, ""), ""},
  };
  for (const Case& c : cases) {
    TagRecord r;
    r.title = "old";
    ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("TIT2", c.data)), r)) << c.name;
    EXPECT_EQ(r.title, c.expected) << c.name;
  }
}

TEST(Id3v2ParseTest, UnknownEncodingAndEmptyFramesLeaveFields) {
  TagRecord r;
  r.title = "old";
  r.artist = "old";
  // Encoding 4 is unknown, so the frame is skipped and the title stays.
  std::vector<uint8_t> body = Frame("TIT2", Text(4, "x"));
  // A frame with no data at all, not even an encoding byte, also leaves its field alone.
  Append(body, Frame("TPE1", {}));
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, body), r));
  EXPECT_EQ(r.title, "old");
  EXPECT_EQ(r.artist, "old");
}

TEST(Id3v2ParseTest, LaterFrameWinsAndEmptyValueEmpties) {
  std::vector<uint8_t> body = Frame("TIT2", Text(0, "first"));
  Append(body, Frame("TIT2", Text(0, "second")));
  // An encoding byte with no text empties the album, unlike the empty frame above.
  Append(body, Frame("TALB", Text(0, "")));
  // The genre is kept as written; "(17)" is not turned into a name.
  Append(body, Frame("TCON", Text(0, "(17)")));
  Append(body, Frame("TXXX", Text(0, std::string("d\0v", 3))));
  // These zero bytes are padding and end the frame list; the TXXX before them sets no field.
  Append(body, std::vector<uint8_t>(50, 0));
  TagRecord r;
  r.album = "from ID3v1";
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, body), r));
  EXPECT_EQ(r.title, "second");
  EXPECT_EQ(r.album, "");
  EXPECT_EQ(r.genre, "(17)");
}

TEST(Id3v2ParseTest, CommentsAndUrl) {
  std::vector<uint8_t> comm = {0};
  // Encoding 0, the language, an empty description, then the text; the bytes after the text's zero
  // are ignored.
  Append(comm, std::string("eng\0The comment\0ignored", 23));
  std::vector<uint8_t> described = {1};
  // UTF-16 with language "XXX", a description "d" ended by two zero bytes, then "note" with its
  // own mark, 19 bytes in all.
  Append(described, std::string("XXX\xFF\xFE" "d\0\0\0\xFF\xFE" "n\0o\0t\0e\0", 19));
  std::vector<uint8_t> wxxx = {1};
  // The url after the UTF-16 description is read as Latin-1 whatever the encoding byte says: E9
  // reads as é, and the url ends at its single zero.
  Append(wxxx, std::string("\xFF\xFE" "d\0\0\0http://x\xE9\0junk", 20));

  // A described comment alone is read; one after a plain comment does not replace it.
  TagRecord onlyDescribed;
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("COMM", described)), onlyDescribed));
  EXPECT_EQ(onlyDescribed.comment, "note");

  std::vector<uint8_t> body = Frame("COMM", comm);
  Append(body, Frame("COMM", described));
  Append(body, Frame("WXXX", wxxx));
  TagRecord r;
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, body), r));
  // The plain comment, which comes first, wins over the described comment that follows it.
  EXPECT_EQ(r.comment, "The comment");
  EXPECT_EQ(r.url, "http://x\xC3\xA9");

  // A comment frame too short for its language is skipped.
  TagRecord keep;
  keep.comment = "keep";
  // Two bytes are fewer than the encoding byte plus the three-byte language.
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("COMM", {0, 'e'})), keep));
  EXPECT_EQ(keep.comment, "keep");
}

TEST(Id3v2ParseTest, LongFrameIsReadWhole) {
  // 299 letters plus the encoding byte make a 300-byte frame.
  const std::string long300(299, 'x');
  TagRecord r;
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("TIT2", Text(0, long300))), r));
  EXPECT_EQ(r.title, long300);
}

TEST(Id3v2ParseTest, HeaderRules) {
  const std::vector<uint8_t> body = Frame("TIT2", Text(0, "read"));
  struct Case {
    const char* name;
    std::vector<uint8_t> tag;
    bool read;
  };
  std::vector<uint8_t> highBit = Tag(3, 0, body);
  // Byte 7 is a size byte, and a set top bit means the size is not syncsafe.
  highBit[7] |= 0x80;
  std::vector<uint8_t> notId3 = Tag(3, 0, body);
  notId3[0] = 'X';
  // Only versions 3 and 4 are read. Flag 0x20 is allowed in version 3, but 0x10 in version 3 and
  // 0x01 in version 4 are refused, as is a header cut to five bytes. A refused tag leaves the
  // record alone.
  const Case cases[] = {
      {"v2.3", Tag(3, 0, body), true},
      {"v2.4", Tag(4, 0, Frame("TIT2", Text(0, "read"), 0, true)), true},
      {"v2.3 experimental", Tag(3, 0x20, body), true},
      {"v2.2", Tag(2, 0, body), false},
      {"v2.5", Tag(5, 0, body), false},
      {"v2.3 undefined flag", Tag(3, 0x10, body), false},
      {"v2.4 undefined flag", Tag(4, 0x01, body), false},
      {"size with high bit", highBit, false},
      {"not ID3", notId3, false},
      {"header only, cut", std::vector<uint8_t>{'I', 'D', '3', 3, 0}, false},
  };
  for (const Case& c : cases) {
    TagRecord r;
    r.title = "old";
    EXPECT_EQ(ParseId3v2Tag(c.tag, r), c.read) << c.name;
    EXPECT_EQ(r.title, c.read ? "read" : "old") << c.name;
  }
}

TEST(Id3v2ParseTest, FrameFlagsOfVersion3) {
  struct Case {
    uint8_t flags2;
    std::vector<uint8_t> data;
    const char* expected;
  };
  std::vector<uint8_t> grouped = {0x07};
  Append(grouped, Text(0, "grouped"));
  // The second flag byte of a version 3 frame: 0x80 (compressed) and 0x40 (encrypted) frames are
  // skipped. 0x20 puts a one-byte group id, 0x07 here, ahead of the data, and the reader steps
  // over it. An unknown flag also skips the frame.
  const Case cases[] = {{0x80, Text(0, "compressed"), "old"},
                        {0x40, Text(0, "encrypted"), "old"},
                        {0x20, grouped, "grouped"},
                        {0x01, Text(0, "unknown flag"), "old"}};
  for (const Case& c : cases) {
    TagRecord r;
    r.title = "old";
    ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("TIT2", c.data, c.flags2)), r));
    EXPECT_EQ(r.title, c.expected) << int(c.flags2);
  }
}

TEST(Id3v2ParseTest, Version4FramesWithDataLengthAndUnsynchronisation) {
  // A UTF-16 title whose bytes hold FF: unsynchronised it carries an inserted zero.
  std::vector<uint8_t> data = {0, 0, 0, 5};  // data length indicator
  Append(data, std::string("\x01\xFF\x00\xFE\xFF\x00\x00", 7));  // 01 FF FE FF 00 unsynchronised
  TagRecord r;
  // Flags 0x03 mean unsynchronised (0x02) and data length given (0x01). Dropping the zero after
  // each FF leaves the five bytes 01 FF FE FF 00, which matches the length of 5, and FF 00 read
  // little-endian is U+00FF.
  ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0, Frame("TIT2", data, 0x03, true)), r));
  EXPECT_EQ(r.title, "\xC3\xBF");  // U+00FF

  // Version 4 takes the full date from TDRC, while version 3 ignores TDRC.
  std::vector<uint8_t> tdrc = Frame("TDRC", Text(3, "1997-06-20"), 0, true);
  TagRecord year;
  ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0, tdrc), year));
  EXPECT_EQ(year.year, "1997-06-20");
  TagRecord v3year;  // TDRC is not a year frame of version 3
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, Frame("TDRC", Text(0, "1997"))), v3year));
  EXPECT_TRUE(v3year.year.empty());

  // A version 4 frame size with a top bit set ends the reading.
  std::vector<uint8_t> bad = Frame("TIT2", Text(0, "first"), 0, true);
  // Byte 7 is the last size byte of this second frame.
  std::vector<uint8_t> broken = Frame("TPE1", Text(0, "x"), 0, true);
  broken[7] |= 0x80;
  Append(bad, broken);
  TagRecord stop;
  ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0, bad), stop));
  // The frame before the bad size is kept.
  EXPECT_EQ(stop.title, "first");
  EXPECT_TRUE(stop.artist.empty());
}

TEST(Id3v2ParseTest, Version4PlainFrameSizesFromSomeWriters) {
  // Frame sizes stored as plain numbers in a version 4 tag: 200 (C8 has its top bit set) and
  // 256 (00 00 01 00, which read as syncsafe would be 128 and end inside the text).
  for (const size_t length : {size_t{200}, size_t{256}, size_t{100}}) {
    // 200 is stored as 00 00 00 C8, and that top bit rules out syncsafe. 256 is stored as 00 00 01
    // 00, which read as syncsafe would be 128 and end inside the text. 100 reads the same either
    // way.
    std::vector<uint8_t> body = Frame("TIT2", Text(0, std::string(length - 1, 'a')));  // plain size
    Append(body, Frame("TPE1", Text(0, "after"), 0, true));
    TagRecord r;
    ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0, body), r)) << length;
    EXPECT_EQ(r.title, std::string(length - 1, 'a')) << length;
    EXPECT_EQ(r.artist, "after") << length;
  }
  // A syncsafe size that ends at a frame boundary is always taken as syncsafe.
  std::vector<uint8_t> body = Frame("TIT2", Text(0, std::string(299, 'b')), 0, true);
  // 300 stored as syncsafe is 00 00 02 2C; read plain it would be 0x022C = 556. The syncsafe
  // reading lands on the next frame, so it is the one used.
  Append(body, Frame("TPE1", Text(0, "after"), 0, true));
  TagRecord r;
  ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0, body), r));
  EXPECT_EQ(r.title, std::string(299, 'b'));
  EXPECT_EQ(r.artist, "after");
}

TEST(Id3v2ParseTest, Version3WholeTagUnsynchronisationAndExtendedHeader) {
  // The version 3 extended header's size, 6, does not count its own four bytes; two flag bytes and
  // a four-byte padding size follow.
  std::vector<uint8_t> body = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};  // extended header, 6 bytes after its size
  Append(body, Frame("TIT2", Text(1, std::string("\xFF\xFE\xFF\x00", 4))));
  // Unsynchronise: a zero after every FF.
  std::vector<uint8_t> stored;
  // The data holds two FF bytes, so the stored body is two bytes longer than the frame size says.
  for (uint8_t b : body) {
    stored.push_back(b);
    if (b == 0xFF) stored.push_back(0);
  }
  TagRecord r;
  // Flags 0xC0 mean whole-tag unsynchronisation (0x80) plus an extended header (0x40); the
  // inserted zeros are removed before frames are read, because the frame size counts the bytes
  // without them.
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0xC0, stored), r));
  EXPECT_EQ(r.title, "\xC3\xBF");

  // Version 4 extended header: syncsafe size counting itself.
  std::vector<uint8_t> v4 = {0, 0, 0, 12, 1, 0x20, 5, 6, 7, 8, 9, 10};
  Append(v4, Frame("TIT2", Text(3, "title"), 0, true));
  TagRecord r4;
  // 12 = the size field 4 + flag-byte count 1 + flag byte 0x20 + a length byte and its five data
  // bytes.
  ASSERT_TRUE(ParseId3v2Tag(Tag(4, 0x40, v4), r4));
  EXPECT_EQ(r4.title, "title");

  // Extended headers that claim more than the tag holds make the tag unreadable.
  for (const auto& [major, size] : {std::pair<uint8_t, uint8_t>{3, 0x7F}, {4, 0x7F}, {4, 3}}) {
    // Size 127 in version 3 and in version 4 runs past the data, and size 3 in version 4 is
    // smaller than its own four size bytes.
    std::vector<uint8_t> lying = {0, 0, 0, size, 0, 0};
    Append(lying, Frame("TIT2", Text(0, "x"), 0, major == 4));
    TagRecord keep;
    keep.title = "keep";
    // The parse returns false, and the record keeps its title.
    EXPECT_FALSE(ParseId3v2Tag(Tag(major, 0x40, lying), keep));
    EXPECT_EQ(keep.title, "keep");
  }
}

TEST(Id3v2ParseTest, SizesThatLie) {
  // A frame running past the tag ends the reading; earlier frames stay.
  std::vector<uint8_t> body = Frame("TIT2", Text(0, "kept"));
  std::vector<uint8_t> past = Frame("TPE1", Text(0, "x"));
  // Byte 4 is the top size byte, so TPE1 claims far more than the tag holds.
  past[4] = 0x7F;
  Append(body, past);
  TagRecord r;
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, body), r));
  EXPECT_EQ(r.title, "kept");
  EXPECT_TRUE(r.artist.empty());

  // A tag size larger than the buffer: read as far as the bytes go.
  std::vector<uint8_t> cut = Tag(3, 0, Frame("TIT2", Text(0, "cut short")));
  // Bytes 6 and 7 of the header size make the tag far larger than the buffer.
  cut[6] = 0x7F;
  cut[7] = 0x7F;
  TagRecord c;
  ASSERT_TRUE(ParseId3v2Tag(cut, c));
  EXPECT_EQ(c.title, "cut short");

  // Exactly ten bytes left: not a frame.
  std::vector<uint8_t> tiny = Frame("TIT2", {});
  // A bare ten-byte frame header with size 0 is not read as a frame.
  TagRecord t;
  t.title = "old";
  ASSERT_TRUE(ParseId3v2Tag(Tag(3, 0, tiny), t));
  EXPECT_EQ(t.title, "old");
}

TEST(Id3v2HeaderTest, TotalSizeCountsHeaderAndFooter) {
  Id3v2Header h;
  // Version 4 flag 0x10 adds a 10-byte footer: a size of 1014 plus the header and footer gives
  // 1034.
  const std::vector<uint8_t> v4footer = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x07, 0x76};
  ASSERT_TRUE(ReadId3v2Header(v4footer, h));
  EXPECT_EQ(h.size, 1014u);
  EXPECT_EQ(h.TotalSize(), 1034u);
  const std::vector<uint8_t> maximum = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  ASSERT_TRUE(ReadId3v2Header(maximum, h));
  // The largest syncsafe size, 2^28 - 1, plus the 10-byte header; without the footer flag nothing
  // more is added.
  EXPECT_EQ(h.TotalSize(), (uint64_t{1} << 28) - 1 + 10);
}

}  // namespace
}  // namespace velmo::tags
