// The progress and summary lines of velmo-convert as text: what fits which width, what goes
// first on a narrow terminal, the bar's cells, times and the time left.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/progress_line.h"

namespace velmo::cli {
namespace {

ProgressState Typical() {
  ProgressState s;
  s.index = 3;
  s.count = 120;
  s.name = "/music/Some Artist/A Rather Long Album Title/07 - The Song.flac";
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
  const Case cases[] = {{200, true, true}, {80, true, true}, {60, true, true},
                        {40, false, true}, {30, false, false}, {12, false, false}};
  for (const auto& tc : cases) {
    for (const bool colour : {false, true}) {
      SCOPED_TRACE(testing::Message() << tc.columns << (colour ? " colour" : ""));
      const std::string line = FormatProgressLine(Typical(), tc.columns, colour);
      EXPECT_LE(VisibleColumns(line), tc.columns - 1) << line;
      EXPECT_EQ(line.rfind("[3/120] ", 0), 0u) << line;
      EXPECT_EQ(line.find("38.2x") != std::string::npos, tc.speed) << line;
      EXPECT_EQ(line.find("\u2501") != std::string::npos, tc.bar) << line;
      if (tc.columns >= 30) {
        EXPECT_NE(line.find("0:42 left"), std::string::npos) << line;
      }
      EXPECT_EQ(line.find('\033') != std::string::npos, colour && tc.bar) << line;
    }
  }
  const std::string wide = FormatProgressLine(Typical(), 200, false);
  EXPECT_NE(wide.find(Typical().name), std::string::npos) << "the whole name when it fits";
  const std::string narrow = FormatProgressLine(Typical(), 60, false);
  EXPECT_NE(narrow.find("...") , std::string::npos) << narrow;
  EXPECT_NE(narrow.find("Song.flac 43%"), std::string::npos) << "a long name keeps its end: " << narrow;
}

TEST(ProgressLineTest, BarCellsAndUnknownsLeftOut) {
  ProgressState s;
  s.index = 1;
  s.count = 1;
  s.name = "a.wav";
  const auto barOf = [&](uint32_t percent) {
    s.filePercent = percent;
    // "[1/1] a.wav N% " takes 14 columns plus the percentage's digits: 10 cells are left.
    const size_t digits = std::to_string(std::min<uint32_t>(percent, 100)).size();
    const std::string line = FormatProgressLine(s, 25 + digits, false);
    return line.substr(line.find(' ', line.find('%')) + 1);
  };
  EXPECT_EQ(barOf(0), "──────────");
  EXPECT_EQ(barOf(45), "━━━━╸─────");
  EXPECT_EQ(barOf(50), "━━━━━─────");
  EXPECT_EQ(barOf(100), "━━━━━━━━━━");
  EXPECT_EQ(barOf(250), "━━━━━━━━━━");
  const std::string line = FormatProgressLine(s, 80, false);
  EXPECT_EQ(line.find("left"), std::string::npos) << line;
  EXPECT_EQ(line.find('x'), std::string::npos) << line;
}

TEST(ProgressLineTest, NamesAreCutOnCharacters) {
  ProgressState s = Typical();
  s.name = "/m/日本語の長い名前の曲のファイル名.wav";
  const std::string line = FormatProgressLine(s, 40, false);
  EXPECT_LE(TerminalColumns(line), 39u) << line;
  // Every multibyte character is whole: no continuation byte right after the "...".
  const size_t dots = line.find("...");
  ASSERT_NE(dots, std::string::npos) << line;
  EXPECT_NE(static_cast<unsigned char>(line[dots + 3]) & 0xC0, 0x80) << line;
}

TEST(ProgressLineTest, TimesAndSummary) {
  EXPECT_EQ(FormatDuration(0), "0:00");
  EXPECT_EQ(FormatDuration(42.4), "0:42");
  EXPECT_EQ(FormatDuration(725), "12:05");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-5), "0:00");

  EXPECT_FALSE(EstimateSecondsLeft(0.0, 10).has_value());
  EXPECT_FALSE(EstimateSecondsLeft(0.5, 0.2).has_value()) << "too early to tell";
  EXPECT_DOUBLE_EQ(*EstimateSecondsLeft(0.25, 10), 30.0);
  EXPECT_DOUBLE_EQ(*EstimateSecondsLeft(1.0, 10), 0.0);

  EXPECT_EQ(FormatSummaryLine(1, 0, 3), "1 file converted in 0:03.");
  EXPECT_EQ(FormatSummaryLine(120, 0, 134), "120 files converted in 2:14.");
  EXPECT_EQ(FormatSummaryLine(5, 2, 61), "5 files, 2 problems listed above, in 1:01.");
}

}  // namespace
}  // namespace velmo::cli
