// Genre lists, the ID3v1 genre and track bytes, and the text conversions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/tags/genres.h"
#include "engine/tags/tag_record.h"
#include "engine/tags/text_conversions.h"
#include "platform/text.h"

namespace velmo::tags {
namespace {

TEST(TagRecordTest, NewRecordIsEmptyAndFieldsAreReachableByIdentifier) {
  TagRecord r;
  EXPECT_TRUE(r.Empty());
  std::set<std::string_view> names;
  for (TagField f : kAllTagFields) {
    EXPECT_TRUE(FieldOf(r, f).empty());
    FieldOf(r, f) = std::string(TagFieldName(f));
    names.insert(TagFieldName(f));
  }
  // A set keeps one copy of each name, so ten entries means no two fields share a name; a
  // duplicate would shrink the count.
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(r.title, "title");
  EXPECT_EQ(r.encoder, "encoder");
  EXPECT_EQ(r.copyright, "copyright");
  // One non-empty field is enough to make Empty false.
  EXPECT_FALSE(r.Empty());
}

// Checks some rows by index, including spellings the list keeps exactly as they stand. A set of
// all names must then hold kGenreCount entries, so no name appears twice.
TEST(GenreListTest, RowsKeepTheListsOwnSpellings) {
  EXPECT_EQ(GenreNames[0], "Blues");
  EXPECT_EQ(GenreNames[17], "Rock");
  // Kept as the list spells it; GenreIndex below accepts only this spelling for 67.
  EXPECT_EQ(GenreNames[67], "Psychadelic");
  EXPECT_EQ(GenreNames[79], "Hard Rock");
  EXPECT_EQ(GenreNames[80], "Folk");
  EXPECT_EQ(GenreNames[93], "Psychedelic Rock");
  EXPECT_EQ(GenreNames[147], "Synthpop");
  std::set<std::string_view> distinct(GenreNames.begin(), GenreNames.end());
  EXPECT_EQ(distinct.size(), kGenreCount);
}

// Converts each wide name to UTF-8 and compares it with the narrow row. Exactly six indices may
// differ, and every listed row must be one of them, with both spellings exactly as given.
TEST(GenreListTest, WideListDiffersInExactlySixRows) {
  struct Row {
    size_t index;
    std::string_view narrow;
    std::u16string_view wide;
  };
  const Row rows[] = {{85, "Bebob", u"Bebop"},
                      {128, "Club-House", u"Club House"},
                      {133, "Negerpunk", u"Black Punk"},
                      {136, "Christian Gangsta Rap", u"Christian Gangsta"},
                      {140, "Contemporary Christian", u"Contemporary C"},
                      {147, "Synthpop", u"SynthPop"}};
  std::set<size_t> differing;
  for (size_t i = 0; i < kGenreCount; ++i) {
    // The dereference relies on Utf16ToUtf8 giving a value for every wide row.
    const std::string wideAsUtf8 = *text::Utf16ToUtf8(WideGenreNames[i]);
    if (wideAsUtf8 != GenreNames[i]) differing.insert(i);
  }
  // ASSERT stops the test here, so the row checks below run only when the count is right.
  ASSERT_EQ(differing.size(), 6u);
  for (const Row& row : rows) {
    EXPECT_TRUE(differing.count(row.index)) << row.index;
    EXPECT_EQ(GenreNames[row.index], row.narrow);
    EXPECT_TRUE(WideGenreNames[row.index] == row.wide) << row.index;
  }
}

// GenreIndex accepts an exact, case-sensitive list name, or a decimal number inside the list with
// optional leading blanks and a plus sign. Anything else gives 255: trailing blanks, parentheses,
// a minus sign, 148, or a number too long to fit.
TEST(GenreIndexTest, NamesNumbersAndRejections) {
  const std::pair<const char*, int> cases[] = {
      {"Rock", 17},      {"17", 17},   {" 17", 17},       {"+17", 17},      {"rock", 255}, {"(17)", 255},
      {"", 255},         {"147", 147}, {"148", 255},      {"-1", 255},      {"0", 0},      {"Synthpop", 147},
      {"SynthPop", 255}, {"Blues", 0}, {"Negerpunk", 133}, {"Black Punk", 255}, {"17 ", 255},
      {"Dance Music", 255}, {"99999999999999999999", 255}, {"Psychadelic", 67}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(GenreIndex(text), expected) << "'" << text << "'";
  }
}

// Any index past the last row gives an empty name, 148 and 255 alike.
TEST(GenreNameTest, InsideAndOutsideTheList) {
  EXPECT_EQ(GenreName(17), "Rock");
  EXPECT_EQ(GenreName(147), "Synthpop");
  EXPECT_TRUE(GenreName(148).empty());
  EXPECT_TRUE(GenreName(255).empty());
}

// TrackByte reads the leading number after optional blanks and sign and keeps its low eight bits.
// 300 is 256 + 44, so it gives 44; 256 gives 0, and -1 wraps to 255. Text without leading digits
// gives 0.
TEST(TrackByteTest, LeadingNumberLowEightBits) {
  const std::pair<const char*, int> cases[] = {{"7/12", 7}, {"300", 44}, {"256", 0}, {"12a", 12}, {"", 0},
                                               {"abc", 0},   {"  5", 5},   {"+9", 9},   {"-1", 255}, {"05", 5}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TrackByte(text), expected) << "'" << text << "'";
  }
}

// Every case must return 0. Valid UTF-8 passes through unchanged; only a bad byte or the embedded
// terminator changes the result.
TEST(ToUtf8Test, ConvertsLocalText) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},                  // e with acute accent: C3 A9
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // euro sign: E2 82 AC
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},  // beyond U+FFFF stays one four-byte sequence
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},        // a byte that is no UTF-8 becomes U+FFFD
      {std::string("ab\0cd", 5), "ab"},          // text ends at its terminator
  };
  for (const auto& [in, expected] : cases) {
    std::string out;
    EXPECT_EQ(ToUtf8(in, out), 0);
    EXPECT_EQ(out, expected);
  }
}

// Empty input is the failing case: it returns -1, writes the message on standard error and clears
// the output, which held "old".
TEST(ToUtf8Test, EmptyTextFailsWithMessage) {
  std::string out = "old";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ToUtf8("", out), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unicode translation error 87\n");
  EXPECT_TRUE(out.empty());
}

// An encoded surrogate half turns into one U+FFFD per byte, three in all, while a lead byte cut
// off at the end gives a single U+FFFD.
TEST(FromUtf8Test, ConvertsToLocalText) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"", ""},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},  // one character, not two halves
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate half is refused
      {"x\xC3", "x\xEF\xBF\xBD"},
  };
  for (const auto& [in, expected] : cases) {
    std::string out;
    EXPECT_EQ(FromUtf8(in, out), 0);
    EXPECT_EQ(out, expected);
  }
}

// Capacities count units and include the terminator. When the converted text does not fit, the
// output begins with a terminator rather than holding a cut-off string.
TEST(WideConversionTest, FitsOrLeavesEmpty) {
  char16_t wide[8];
  EXPECT_EQ(LocalToWide(wide, "h\xC3\xA9", 8), wide);
  EXPECT_EQ(std::u16string_view(wide), u"h\u00E9");
  // The text and its terminator need 3 units.
  LocalToWide(wide, "h\xC3\xA9", 2);
  EXPECT_EQ(wide[0], 0);
  // A character past U+FFFF needs a surrogate pair plus the terminator, which is exactly 3 units.
  LocalToWide(wide, "\xF0\x9F\x8E\xB5", 3);
  EXPECT_EQ(std::u16string_view(wide), u"\U0001F3B5");

  char local[8];
  EXPECT_EQ(WideToLocal(local, u"h\u00E9", 8), local);
  EXPECT_STREQ(local, "h\xC3\xA9");
  WideToLocal(local, u"h\u00E9", 3);  // needs 4 bytes
  EXPECT_EQ(local[0], 0);
  // Four UTF-8 bytes plus the terminator fill exactly 5.
  WideToLocal(local, u"\U0001F3B5", 5);
  EXPECT_STREQ(local, "\xF0\x9F\x8E\xB5");
  // An unpaired high surrogate becomes U+FFFD, and the text after it is still converted.
  const char16_t lone[] = {0xD800, u'a', 0};
  WideToLocal(local, lone, 8);
  EXPECT_STREQ(local, "\xEF\xBF\xBD" "a");
  // Zero capacity writes nothing.
  local[0] = 'x';
  WideToLocal(local, u"a", 0);
  EXPECT_EQ(local[0], 'x');
}

}  // namespace
}  // namespace velmo::tags
