// How the windows look on a Linux desktop: the desktop's font with the proportions kept,
// readable disabled text, captions on their frames and a WAV page that keeps its layout, the
// link's theme colour and focus ring, the slider's focus, Tab into the quality group, the path
// tip over its caption, and long paths in the filter box.
#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/desktop_look.h"
#include "engine/ui/qt/filter_box.h"
#include "engine/ui/qt/hyperlink.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/quality_page.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

class LookTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
};

// The first row, from the top, at which column x of the picture leaves the background colour
// of its top-left corner region (the window colour).
int FirstLineAt(const QImage& image, int x, const QColor& background) {
  for (int y = 0; y < image.height(); ++y) {
    if (QColor(image.pixel(x, y)) != background) return y;
  }
  return -1;
}

TEST_F(LookTest, PagesUseTheDesktopFontAndKeepTheirProportions) {
  const QFont desktop = QApplication::font();
  CVlmConvDlg2 normal(kFormatMp3, nullptr, nullptr);
  EXPECT_EQ(normal.font(), desktop);
  QFont larger = desktop;
  larger.setPointSizeF(desktop.pointSizeF() * 1.5);
  QApplication::setFont(larger);
  CVlmConvDlg2 bigger(kFormatMp3, nullptr, nullptr);
  QApplication::setFont(desktop);
  EXPECT_EQ(bigger.font().pointSizeF(), larger.pointSizeF());
  EXPECT_GT(bigger.width(), normal.width());
  // The proportions of the page stay whatever the font.
  const double ratioNormal = double(normal.width()) / normal.height();
  const double ratioBigger = double(bigger.width()) / bigger.height();
  EXPECT_NEAR(ratioBigger, ratioNormal, 0.25);
}

TEST_F(LookTest, DisabledTextKeepsItsContrast) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.02);
  // A faint disabled grey is darkened; one already readable stays.
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xbe, 0xbe, 0xbe));
  const QPalette readable = WithReadableDisabledText(palette);
  const QColor disabled = readable.color(QPalette::Disabled, QPalette::WindowText);
  EXPECT_GE(ContrastRatio(disabled, palette.color(QPalette::Disabled, QPalette::Window)),
            kDisabledTextContrast);
  EXPECT_NE(disabled, QColor(Qt::black));  // still unlike enabled text
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x60, 0x60, 0x60));
  EXPECT_EQ(WithReadableDisabledText(palette).color(QPalette::Disabled, QPalette::WindowText),
            QColor(0x60, 0x60, 0x60));

  // The disabled controls of the WAV page and the greyed rows of the filter box.
  CVlmConvDlg2 page(kFormatWav, nullptr, nullptr);
  for (int id : {ids::kQualityGroup, ids::kRadioLow, ids::kRadioCustom}) {
    const QWidget* control = FindControl(&page, id);
    ASSERT_FALSE(control->isEnabled());
    EXPECT_GE(ContrastRatio(control->palette().color(QPalette::Disabled, QPalette::WindowText),
                            control->palette().color(QPalette::Disabled, QPalette::Window)),
              kDisabledTextContrast)
        << id;
  }
  // The drawn caption of a disabled group box: its darkest pixel is dark enough.
  page.show();
  test::Drain();
  auto* quality = FindControlAs<QGroupBox>(&page, ids::kQualityGroup);
  const QImage caption = quality->grab().toImage();
  // Above the frame line, along the caption's text.
  const QFontMetrics metrics(quality->font());
  const int textRight = std::min(caption.width(), 2 * metrics.averageCharWidth() +
                                                      metrics.horizontalAdvance(quality->title()));
  QColor darkest = Qt::white;
  for (int y = 0; y < metrics.height() / 2 - 1; ++y) {
    for (int x = metrics.averageCharWidth(); x < textRight; ++x) {
      const QColor pixel(caption.pixel(x, y));
      if (pixel.lightness() < darkest.lightness()) darkest = pixel;
    }
  }
  EXPECT_GE(ContrastRatio(darkest, page.palette().color(QPalette::Window)), kDisabledTextContrast)
      << darkest.name().toStdString();
  FilterState state;
  state.entries.push_back({u"/m/a.mp3", true, kFormatMp3});
  state.formatsPresent[kFormatMp3] = true;
  state.formatsTicked[kFormatMp3] = true;
  CVlmConvFilterBox box(state, nullptr);
  const QPalette list = box.formatList()->palette();
  EXPECT_GE(ContrastRatio(list.color(QPalette::Disabled, QPalette::Text),
                          list.color(QPalette::Active, QPalette::Base)),
            kDisabledTextContrast);
}

TEST_F(LookTest, CaptionsSitOnTheirFramesAndTheWavPageKeepsItsLayout) {
  int frameLine[2] = {-1, -1};
  int index = 0;
  for (uint32_t format : {kFormatMp3, kFormatWav}) {
    SCOPED_TRACE(format);
    CVlmConvDlg2 page(format, nullptr, nullptr);
    page.show();
    test::Drain();
    auto* group = FindControlAs<QGroupBox>(&page, ids::kBitrateGroup);
    const QImage image = group->grab().toImage();
    const QColor window = page.palette().color(QPalette::Window);
    // Right of the caption only the frame crosses the column.
    frameLine[index] = FirstLineAt(image, image.width() - 8, window);
    const int captionHeight = group->fontMetrics().height();
    EXPECT_GE(frameLine[index], captionHeight / 2 - 1);
    EXPECT_LE(frameLine[index], captionHeight / 2 + 1);
    // No handle stands on the WAV page's empty slider.
    EXPECT_EQ(FindControl(&page, ids::kSlider)->isVisible(), format != kFormatWav);
    ++index;
  }
  EXPECT_EQ(frameLine[0], frameLine[1]);
}

TEST_F(LookTest, LinkTakesTheThemeColourAndShowsItsFocus) {
  CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
  page.show();
  QApplication::setActiveWindow(&page);
  test::Drain();
  auto* link = FindControlAs<CHyperLink>(&page, ids::kFilterLink);
  EXPECT_EQ(link->palette().color(QPalette::Active, QPalette::WindowText),
            link->palette().color(QPalette::Active, QPalette::Link));
  auto* slider = FindControlAs<QSlider>(&page, ids::kSlider);
  FindControlAs<QRadioButton>(&page, ids::kRadioCustom)->click();
  // As after the user has moved the focus with the keyboard: focus rings are shown.
  page.setAttribute(Qt::WA_KeyboardFocusChange);
  for (QWidget* control : {static_cast<QWidget*>(link), static_cast<QWidget*>(slider)}) {
    page.setFocus();
    test::Drain();
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    test::Drain();
    ASSERT_TRUE(control->hasFocus());
    EXPECT_NE(control->grab().toImage(), without) << control->metaObject()->className();
  }
}

TEST_F(LookTest, TabIntoTheQualityGroupLandsOnTheSelectedButton) {
  CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
  page.show();
  QApplication::setActiveWindow(&page);
  test::Drain();
  for (int selected : {ids::kRadioNormal, ids::kRadioHigh}) {
    SCOPED_TRACE(selected);
    FindControlAs<QRadioButton>(&page, selected)->click();
    QWidget* link = FindControl(&page, ids::kFilterLink);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_EQ(page.focusWidget(), FindControl(&page, selected));
    // Tab again leaves the group (the slider is disabled): the accept button.
    QTest::keyClick(page.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(page.focusWidget(), FindControl(&page, ids::kAccept));
    // And back again lands on the selected button too.
    QTest::keyClick(page.focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(page.focusWidget(), FindControl(&page, selected));
  }
}

TEST_F(LookTest, PathTipSitsOverTheCaptionClearOfTheBar) {
  test::ScriptedBatch batch;
  CVlmConvDlg3 page(batch);
  page.show();
  test::Drain();
  page.OnCurrentFile(QStringLiteral("/home/ana/Music/Collections/Northern Lights Sessions/Disc 2/"
                                    "07 - The Long Way Round (live).flac"));
  QWidget* group = FindControl(&page, ids::kCurrentFileGroup);
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(group, &enter);
  QWidget* tip = CVlmConvDlg3::FileTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->pos(), group->mapToGlobal(QPoint(0, 0)));
  QWidget* bar = FindControl(&page, ids::kFileBar);
  EXPECT_LE(tip->geometry().bottom(), bar->mapToGlobal(QPoint(0, 0)).y());
  QToolTip::hideText();
}

TEST_F(LookTest, LongPathsAreShortenedInTheMiddleWithTheWholePathAsTip) {
  const std::u16string path =
      u"/home/ana/Music/Collections/Northern Lights Sessions/Disc 2/a rather long folder name "
      u"that goes on/07 - The Long Way Round (live).mp3";
  FilterState state;
  state.entries.push_back({path, true, kFormatMp3});
  state.formatsPresent[kFormatMp3] = true;
  state.formatsTicked[kFormatMp3] = true;
  CVlmConvFilterBox box(state, nullptr);
  box.show();
  test::Drain();
  QListWidget* files = box.fileList();
  EXPECT_EQ(files->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(files->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(files->visualItemRect(files->item(0)).width(), files->viewport()->width());
  EXPECT_EQ(files->item(0)->toolTip(), QString::fromStdU16String(path));
}

}  // namespace
}  // namespace velmo::engine::qtui
