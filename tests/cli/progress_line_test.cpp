// The progress and summary lines of velmo-convert as text: what fits which width, what goes
// first on a narrow terminal, the bar's cells, times and the time left.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/progress_line.h"
#include "bar_place.h"

namespace velmo::cli {
namespace {

// The shared state is file 3 of 120 at 43%. A speed of 38.25 should show as "38.2x" and 42 seconds
// left as "0:42 left".
ProgressState Typical() {
  ProgressState s;
  s.index = 3;
  s.count = 120;
  s.name = "Some Artist/A Rather Long Album Title/07 - The Song.flac";
  s.filePercent = 43;
  s.speed = 38.25;
  s.secondsLeft = 42;
  return s;
}

TEST(ProgressLineTest, FitsEveryWidthAndDropsTheLeastUsefulFirst) {
  struct Case {
    size_t columns;
    bool speed;
    bool bar;
  };
  // Each case gives the parts expected at that width: the speed disappears first (below 60
  // columns), then the bar (below 40), while the count and the time left remain.
  const Case cases[] = {{200, true, true}, {80, true, true}, {60, true, true},
                        {40, false, true}, {30, false, false}, {12, false, false}};
  for (const auto& tc : cases) {
    for (const bool colour : {false, true}) {
      SCOPED_TRACE(testing::Message() << tc.columns << (colour ? " colour" : ""));
      const std::string line = FormatProgressLine(Typical(), tc.columns, colour);
      // The line never reaches the last column, and from 80 columns on it leaves two more free.
      EXPECT_LE(VisibleColumns(line), tc.columns - 1) << line;
      if (tc.columns >= 80) {
        EXPECT_LE(VisibleColumns(line), tc.columns - 3) << "room for an echoed ^C: " << line;
      }
      // The "[3/120] " prefix comes first at every width, even at 12 columns.
      EXPECT_EQ(line.rfind("[3/120] ", 0), 0u) << line;
      EXPECT_EQ(line.find("38.2x") != std::string::npos, tc.speed) << line;
      EXPECT_EQ(line.find("\u2501") != std::string::npos, tc.bar) << line;
      if (tc.columns >= 30) {
        EXPECT_NE(line.find("0:42 left"), std::string::npos) << line;
      }
      // Escape sequences appear only when colour is asked for and a bar is drawn.
      EXPECT_EQ(line.find('\033') != std::string::npos, colour && tc.bar) << line;
    }
  }
  const std::string wide = FormatProgressLine(Typical(), 200, false);
  EXPECT_NE(wide.find(Typical().name), std::string::npos) << "the whole name when it fits";
  const std::string narrow = FormatProgressLine(Typical(), 60, false);
  EXPECT_NE(narrow.find("\u2026"), std::string::npos) << "an ellipsis where it was cut: " << narrow;
  // A long name is cut from its front, keeping its end, and two spaces separate it from the
  // percentage.
  EXPECT_NE(narrow.find("Song.flac  43%"), std::string::npos) << "a long name keeps its end: " << narrow;
}

TEST(ProgressLineTest, BarKeepsItsPlaceAndWidthThroughARun) {
  // What changes while one batch runs: the percentage gains digits, the speed and the time left
  // appear and grow, the count gains digits, names of every length and script come and go.
  struct Moment {
    uint32_t index;
    uint32_t percent;
    std::optional<double> speed;
    std::optional<double> left;
    const char* name;
  };
  const Moment moments[] = {
      {1, 0, std::nullopt, std::nullopt, "a.wav"},
      {1, 5, 1.5, std::nullopt, "a.wav"},
      {1, 43, 38.25, 42.0, "a.wav"},
      {9, 99, 559.1, 725.0, "Some Artist/A Rather Long Album Title/07 - The Song.flac"},
      {10, 100, 12345.0, 3723.0, "\u65e5\u672c\u8a9e\u306e\u66f2\u306e\u540d\u524d.flac"},
      {99, 7, 0.3, 40000.0, "e\u0301te\u0301.ogg"},
      {120, 100, 2.0, 0.0, "\xff\xfe broken.mp3"},
  };
  for (const size_t columns : {40, 57, 80, 120, 200}) {
    // One layout per width is chosen for a count of 120, and every moment below is drawn with it.
    // The bar's column and cell count must therefore match the first moment's, whatever the other
    // fields do.
    const ProgressLayout layout = ChooseLayout(columns, 120);
    std::optional<std::pair<size_t, size_t>> first;
    for (const Moment& m : moments) {
      ProgressState s;
      s.index = m.index;
      s.count = 120;
      s.filePercent = m.percent;
      s.speed = m.speed;
      s.secondsLeft = m.left;
      s.name = m.name;
      const std::string line = FormatProgressLine(s, layout, false);
      SCOPED_TRACE(testing::Message() << columns << ": " << line);
      EXPECT_LE(VisibleColumns(line), columns - 1);
      const auto place = BarPlace(line);
      // An ASSERT here leaves the whole test body, not just this width.
      ASSERT_NE(place.first, std::string::npos);
      if (!first) first = place;
      EXPECT_EQ(place, *first) << "the bar moved or changed its width";
    }
  }
}

TEST(ProgressLineTest, WideAndCombiningCharactersCountTheirColumns) {
  struct Case {
    const char* text;
    size_t columns;
  };
  // Wide characters count 2 columns, combining marks and zero-width spaces count 0, and a stray
  // byte counts 1. For example the emoji's 2 plus " song" is 7.
  const Case cases[] = {
      {"abc", 3},
      {"\u65e5\u672c\u8a9e", 6},                  // CJK ideographs
      {"\ud55c\uad6d\uc5b4", 6},                  // Hangul syllables
      {"\u30ab\u30bf\u30ab\u30ca", 8},           // katakana
      {"\uff21\uff22", 4},                        // fullwidth Latin
      {"\U0001F3B5 song", 7},                     // an emoji drawn as a picture
      {"e\u0301", 1},                              // a combining accent on its letter
      {"a\u200bb", 2},                             // a zero-width space
      {"\xff", 1},                                 // a stray byte: one replacement mark
      {"\u00e9t\u00e9", 3},                       // precomposed accents
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalColumns(c.text), c.columns) << c.text;
  }
}

TEST(ProgressLineTest, DisplayNameIsRelativeToTheFolderGiven) {
  struct Case {
    const char16_t* path;
    std::vector<std::u16string> roots;
    const char16_t* shown;
  };
  // The deepest matching root wins in either order and must match at a separator, so
  // "/music/album" does not cover "/music/albums". A path under no root shows only its file name,
  // and a doubled separator is not kept in the result.
  const Case cases[] = {
      {u"/music/album/01.wav", {u"/music/album"}, u"01.wav"},
      {u"/music/album/CD1/01.wav", {u"/music/album/"}, u"CD1/01.wav"},
      {u"/music/album/CD1/01.wav", {u"/music", u"/music/album"}, u"CD1/01.wav"},
      {u"/music/album/CD1/01.wav", {u"/music/album", u"/music"}, u"CD1/01.wav"},
      {u"/music/single.mp3", {u"/music/single.mp3"}, u"single.mp3"},
      {u"/music/albums/x.wav", {u"/music/album"}, u"x.wav"},
      {u"/other/y.wav", {u"/music"}, u"y.wav"},
      {u"/top.wav", {u"/"}, u"top.wav"},
      {u"/a/b.wav", {u"/", u"/a"}, u"b.wav"},
      {u"/music//album/z.wav", {u"/music"}, u"album/z.wav"},
  };
  for (const auto& c : cases) {
    // Each UTF-16 unit is narrowed to a char, which reads correctly for these ASCII paths.
    EXPECT_EQ(DisplayName(c.path, c.roots), std::u16string(c.shown))
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
}

TEST(ProgressLineTest, BarCellsAndUnknownsLeftOut) {
  ProgressState s;
  s.index = 1;
  s.count = 1;
  s.name = "a.wav";
  ProgressLayout layout = ChooseLayout(80, 1);
  // With the width forced to 10, each cell stands for 10%: 45% gives 4 heavy cells, a half cell
  // and 5 light ones; 250% is clamped to 10 full.
  layout.barWidth = 10;
  const auto barOf = [&](uint32_t percent) {
    s.filePercent = percent;
    const std::string line = FormatProgressLine(s, layout, false);
    // This relies on the bar ending the line, which holds because no speed or time left is set.
    return line.substr(line.find(' ', line.find('%')) + 1);
  };
  EXPECT_EQ(barOf(0), "──────────");
  EXPECT_EQ(barOf(45), "━━━━╸─────");
  EXPECT_EQ(barOf(50), "━━━━━─────");
  EXPECT_EQ(barOf(100), "━━━━━━━━━━");
  EXPECT_EQ(barOf(250), "━━━━━━━━━━");
  const std::string line = FormatProgressLine(s, 80, false);
  // Unknown speed and time left are left out rather than shown as placeholders.
  EXPECT_EQ(line.find("left"), std::string::npos) << line;
  EXPECT_EQ(line.find('x'), std::string::npos) << line;
}

TEST(ProgressLineTest, NamesAreCutOnCharacters) {
  ProgressState s = Typical();
  s.name = "/m/日本語の長い名前の曲のファイル名.wav";
  // Odd and even widths test a wide character that would need half a column more than there is
  // room for.
  for (const size_t columns : {40, 41, 57, 80}) {
    const std::string line = FormatProgressLine(s, columns, false);
    // Wide characters take two columns each: the line still fits.
    EXPECT_LE(TerminalColumns(line), columns - 1) << line;
    // Every multibyte character is whole: no continuation byte right after the ellipsis.
    const size_t dots = line.find("\u2026");
    ASSERT_NE(dots, std::string::npos) << line;
    // The ellipsis is 3 bytes in UTF-8, so the next byte must not be a 10xxxxxx continuation byte.
    EXPECT_NE(static_cast<unsigned char>(line[dots + 3]) & 0xC0, 0x80) << line;
  }
  // An accent whose letter was cut away is not left dangling after the ellipsis.
  s.name = "abcdefghijklmnopqrstuvwxyz e\u0301\u0301tude.flac";
  ProgressLayout layout = ChooseLayout(80, s.count);
  // The "e" and its two combining accents fall outside the room, so the accents are dropped along
  // with it.
  layout.nameRoom = 10;  // the ellipsis and nine columns: "tude.flac", the accented letter cut
  const std::string line = FormatProgressLine(s, layout, false);
  EXPECT_NE(line.find(" \u2026tude.flac "), std::string::npos) << line;
}

TEST(ProgressLineTest, TimesAndSummary) {
  EXPECT_EQ(FormatDuration(0), "0:00");
  EXPECT_EQ(FormatDuration(42.4), "0:42");
  EXPECT_EQ(FormatDuration(725), "12:05");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  // Times below an hour show as m:ss and longer ones as h:mm:ss; fractions are truncated (42.4
  // gives 0:42) and negatives show as 0:00.
  EXPECT_EQ(FormatDuration(-5), "0:00");

  EXPECT_FALSE(EstimateSecondsLeft(0.0, 10).has_value());
  EXPECT_FALSE(EstimateSecondsLeft(0.5, 0.2).has_value()) << "too early to tell";
  // A quarter done after 10 seconds projects 40 seconds in total, so 30 are left; with nothing
  // done yet or only 0.2 seconds gone, no estimate is given.
  EXPECT_DOUBLE_EQ(*EstimateSecondsLeft(0.25, 10), 30.0);
  EXPECT_DOUBLE_EQ(*EstimateSecondsLeft(1.0, 10), 0.0);

  EXPECT_EQ(FormatSummaryLine(1, 0, 3), "1 file converted in 0:03.");
  EXPECT_EQ(FormatSummaryLine(120, 0, 134), "120 files converted in 2:14.");
  // One file takes the singular, and any problems change the wording. 134 seconds shows as 2:14.
  EXPECT_EQ(FormatSummaryLine(5, 2, 61), "5 files, 2 problems listed above, in 1:01.");
}

}  // namespace
}  // namespace velmo::cli
