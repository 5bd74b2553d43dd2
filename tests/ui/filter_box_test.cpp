// The filter box: format and file boxes follow each other, OK writes back, Cancel does not,
// a second opening shows the same ticks in the same place, the debug log lines.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/filter_box.h"
#include "platform/locations.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

using test::EnsureApp;

// Three MP3 files and one WAV file, in path order.
FilterState ThreeMp3OneWav() {
  // Every entry starts included, and each format that occurs is marked both present and ticked, so
  // the box opens fully ticked. The WAV file sits at row 2, between MP3 rows, and the tick vectors
  // in the tests below rely on that order.
  FilterState state;
  const std::pair<const char16_t*, uint32_t> files[] = {
      {u"/music/a.mp3", kFormatMp3},
      {u"/music/b.mp3", kFormatMp3},
      {u"/music/c.wav", kFormatWav},
      {u"/music/d.mp3", kFormatMp3},
  };
  // formatsPresent and formatsTicked are indexed by the format code itself, so the three MP3
  // entries set the same two slots again.
  for (const auto& [path, format] : files) {
    state.entries.push_back({path, true, format});
    state.formatsPresent[format] = true;
    state.formatsTicked[format] = true;
  }
  return state;
}

// Reads the file list's ticks row by row, in list order, so a test can compare the whole column at
// once. An empty list gives an empty vector.
std::vector<bool> Ticks(const CVlmConvFilterBox& box) {
  std::vector<bool> ticks;
  for (int row = 0; row < box.fileList()->count(); ++row) ticks.push_back(box.FileTicked(row));
  return ticks;
}

class FilterBoxTest : public ::testing::Test {
 protected:
  // A QApplication must exist before any widget is built, so every test first makes sure one is
  // running.
  void SetUp() override { EnsureApp(); }
};

TEST_F(FilterBoxTest, OpensWithFormatsAndFilesAsCollected) {
  FilterState state = ThreeMp3OneWav();
  QRect rect;
  CVlmConvFilterBox box(state, &rect);
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Filter"));
  // The format list has six rows in this fixed order, and FormatState is asked with row + 1. The
  // test therefore expects row 0 (WAV) and row 1 (MP3) to be the codes present in the state.
  const char* names[] = {"*.WAV", "*.MP3", "*.WMA", "*.OGG", "*.APE", "*.FLAC"};
  for (int row = 0; row < 6; ++row) {
    QListWidgetItem* item = box.formatList()->item(row);
    EXPECT_EQ(item->text(), QString::fromLatin1(names[row]));
    // Only WAV and MP3 occur in the state, so only the first two rows are enabled and ticked; the
    // other four stay disabled and unticked.
    const bool present = row == 0 || row == 1;
    EXPECT_EQ(bool(item->flags() & Qt::ItemIsEnabled), present) << names[row];
    EXPECT_EQ(box.FormatState(static_cast<uint32_t>(row + 1)), present ? kTicked : kUnticked);
  }
  ASSERT_EQ(box.fileList()->count(), 4);
  EXPECT_EQ(box.fileList()->item(0)->text(), QStringLiteral("/music/a.mp3"));
  EXPECT_EQ(box.fileList()->item(3)->text(), QStringLiteral("/music/d.mp3"));
  EXPECT_EQ(Ticks(box), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(FindControlAs<QPushButton>(&box, ids::kOk)->text(), QStringLiteral("OK"));
  EXPECT_EQ(FindControlAs<QPushButton>(&box, ids::kCancel)->text(), QStringLiteral("Cancel"));
}

TEST_F(FilterBoxTest, FormatAndFileBoxesFollowEachOther) {
  FilterState state = ThreeMp3OneWav();
  CVlmConvFilterBox box(state, nullptr);
  // Unticking MP3 unticks rows 0, 1 and 3 and leaves the WAV file at row 2 ticked.
  box.SetFormatByUser(kFormatMp3, kUnticked);
  EXPECT_EQ(Ticks(box), (std::vector<bool>{false, false, true, false}));
  // Ticking one MP3 file back gives one of three MP3 files ticked, so the MP3 box becomes
  // indeterminate while WAV stays ticked.
  box.SetFileByUser(0, true);
  EXPECT_EQ(box.FormatState(kFormatMp3), kIndeterminate);
  EXPECT_EQ(box.FormatState(kFormatWav), kTicked);
  // An indeterminate format box leaves its files as they are.
  box.SetFormatByUser(kFormatMp3, kIndeterminate);
  EXPECT_EQ(Ticks(box), (std::vector<bool>{true, false, true, false}));
  // With rows 0 and 1 ticked, two of three MP3 files are ticked, so the box stays indeterminate.
  // Ticking row 3 then makes all three ticked.
  box.SetFileByUser(1, true);
  EXPECT_EQ(box.FormatState(kFormatMp3), kIndeterminate);
  box.SetFileByUser(3, true);
  EXPECT_EQ(box.FormatState(kFormatMp3), kTicked);
  // Unticking the only WAV file turns the WAV box unticked.
  box.SetFileByUser(2, false);
  EXPECT_EQ(box.FormatState(kFormatWav), kUnticked);
  // Formats that are not present are never touched.
  EXPECT_EQ(box.FormatState(kFormatOgg), kUnticked);
}

TEST_F(FilterBoxTest, SpaceCyclesAFormatThroughTickedIndeterminateUnticked) {
  FilterState state = ThreeMp3OneWav();
  // MP3 starts unticked with its files excluded, so the first Space press moves MP3 from unticked
  // to ticked.
  state.formatsTicked[kFormatMp3] = false;
  for (auto& e : state.entries) e.include = e.format != kFormatMp3;
  CVlmConvFilterBox box(state, nullptr);
  box.show();
  QListWidget* formats = box.formatList();
  formats->setFocus();
  // Row 1 is the MP3 row, as the opening test shows.
  formats->setCurrentRow(1);
  // The cycle is unticked, ticked, indeterminate, unticked, ticked. The indeterminate step keeps
  // the files, unticking clears them and the last press ticks them again, so all four files end
  // included.
  const int expected[] = {kTicked, kIndeterminate, kUnticked, kTicked};
  for (int want : expected) {
    QTest::keyClick(formats, Qt::Key_Space);
    EXPECT_EQ(box.FormatState(kFormatMp3), want);
  }
  EXPECT_EQ(Ticks(box), (std::vector<bool>{true, true, true, true}));
}

TEST_F(FilterBoxTest, OkWritesBackAndCancelKeepsEntries) {
  FilterState state = ThreeMp3OneWav();
  {
    CVlmConvFilterBox box(state, nullptr);
    box.show();
    box.SetFormatByUser(kFormatMp3, kUnticked);
    // reject() stands for Cancel: the unticked MP3 box must not reach state, which is checked
    // after the box is destroyed.
    box.reject();
  }
  for (const auto& e : state.entries) EXPECT_TRUE(e.include);
  EXPECT_TRUE(state.formatsTicked[kFormatMp3]);
  {
    CVlmConvFilterBox box(state, nullptr);
    box.show();
    box.SetFormatByUser(kFormatMp3, kUnticked);
    box.SetFileByUser(3, true);
    // OK is clicked through the button found by its id rather than by calling accept(), so the
    // button's wiring is tested as well.
    FindControlAs<QPushButton>(&box, ids::kOk)->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
  }
  EXPECT_FALSE(state.entries[0].include);
  EXPECT_FALSE(state.entries[1].include);
  EXPECT_TRUE(state.entries[2].include);
  EXPECT_TRUE(state.entries[3].include);
  EXPECT_TRUE(state.formatsTicked[kFormatMp3]);  // partly ticked
  EXPECT_TRUE(state.formatsTicked[kFormatWav]);
}

TEST_F(FilterBoxTest, SecondOpeningRestoresTicksAndGeometry) {
  FilterState state = ThreeMp3OneWav();
  QRect rect;
  QRect moved;
  {
    CVlmConvFilterBox box(state, &rect);
    box.show();
    // Drain lets the show and resize events run before rect is read.
    test::Drain();
    EXPECT_FALSE(rect.isNull());
    // Moves and enlarges the box so that the stored geometry differs from the one it opened with.
    box.setGeometry(QRect(QPoint(140, 90), box.size() + QSize(120, 70)));
    test::Drain();
    moved = box.geometry();
    box.SetFileByUser(1, false);
    box.accept();
  }
  // Accepting stored the box's last geometry in rect, and the second box places itself from it.
  EXPECT_EQ(rect, moved);
  CVlmConvFilterBox again(state, &rect);
  again.show();
  test::Drain();
  EXPECT_EQ(again.geometry(), moved);
  EXPECT_EQ(Ticks(again), (std::vector<bool>{true, false, true, true}));
  // With file 1 unticked, two of three MP3 files are ticked, so the MP3 box reopens indeterminate.
  EXPECT_EQ(again.FormatState(kFormatMp3), kIndeterminate);
}

TEST_F(FilterBoxTest, RefusesToShrinkBelowTheLimitAndKeepsButtonsBottomRight) {
  FilterState state = ThreeMp3OneWav();
  CVlmConvFilterBox box(state, nullptr);
  box.show();
  // Asking for 100×80 must be refused: the box keeps at least its minimum size, which is at least
  // 300×200.
  box.resize(100, 80);
  test::Drain();
  EXPECT_GE(box.width(), box.minimumWidth());
  EXPECT_GE(box.minimumWidth(), 300);
  EXPECT_GE(box.minimumHeight(), 200);
  box.resize(700, 500);
  test::Drain();
  const QWidget* ok = FindControl(&box, ids::kOk);
  const QWidget* cancel = FindControl(&box, ids::kCancel);
  EXPECT_LT(ok->geometry().right(), cancel->geometry().left());
  // Cancel must lie within 30 pixels of the right and bottom edges and not past the right edge,
  // after OK.
  EXPECT_GT(cancel->geometry().right(), box.width() - 30);
  EXPECT_GT(cancel->geometry().bottom(), box.height() - 30);
  EXPECT_LE(cancel->geometry().right(), box.width());
  // The file list grows with the box and stays above the buttons.
  EXPECT_GT(box.fileList()->width(), 400);
  EXPECT_LT(box.fileList()->geometry().bottom(), ok->geometry().top());
}

TEST_F(FilterBoxTest, WritesItsDebugLogLines) {
  FilterState state = ThreeMp3OneWav();
  {
    CVlmConvFilterBox box(state, nullptr);
    box.show();
    box.SetFormatByUser(kFormatMp3, kUnticked);
    box.SetFileByUser(0, true);
    box.accept();
  }
  // The log is read only after the box's scope has ended, so the line written on destruction is
  // already there.
  const auto lines = test::ReadLines(platform::DebugLogPath());
  // Lines are matched whole, not as substrings.
  auto has = [&](const char* line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // One line for each handler that the calls above reach: construction, init, data exchange,
  // sizing, the format and file tick changes, OK and destruction.
  for (const char* line :
       {"In CVlmConvFilterBox::CVlmConvFilterBox ...", "In CVlmConvFilterBox::OnInitDialog ...",
        "In CVlmConvFilterBox::DoDataExchange ...", "In CVlmConvFilterBox::OnSize ...",
        "In CVlmConvFilterBox::OnExtChkChange ...", "In CVlmConvFilterBox::OnFilesChkChange ...",
        "In CVlmConvFilterBox::OnOK ...", "In CVlmConvFilterBox::PostNcDestroy ..."}) {
    EXPECT_TRUE(has(line)) << line;
  }
}

}  // namespace
}  // namespace velmo::engine::qtui
