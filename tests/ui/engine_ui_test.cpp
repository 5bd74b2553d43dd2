// The engine's interface over the windows: the question with its relabelled buttons (also
// from a job thread), the search window's thread, the logo, the help topics, the options
// program, the filter link and the start panel.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "common/format_code.h"
#include "engine/core/settings.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/filter_box.h"
#include "engine/ui/qt/hyperlink.h"
#include "engine/ui/qt/pictures.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/qt_engine_ui.h"
#include "engine/ui/qt/quality_page.h"
#include "engine/ui/qt/start_panel.h"
#include "platform/locations.h"
#include "engine/ui/qt/notification_icon.h"
#include "threaded_batch.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

using test::BoxRecorder;
using test::Drain;
using test::EnsureApp;

// The question as the converter words it, line breaks included; tests compare it unchanged with
// the text that reaches the box.
const std::u16string kQuestion =
    u"The file seems to be already converted to this format. If this is a result \nof a "
    u"cancelled batch conversion, it's a good idea to skip files that were already \n"
    u"converted.\n";

// Each test starts with the application up and the open log removed, so Opened lists only what
// that test opened.
class EngineUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    std::error_code ec;
    // The error_code overload makes a missing log no failure.
    std::filesystem::remove(test::EnvPath("VELMO_OPEN_LOG"), ec);
  }
  static std::vector<std::string> Opened() { return test::ReadLines(test::EnvPath("VELMO_OPEN_LOG")); }
};

TEST_F(EngineUiTest, IsTheEnginesDefaultInterface) {
  IEngineUI& ui = CurrentEngineUI();
  EXPECT_NE(dynamic_cast<QtEngineUI*>(&ui), nullptr);
}

// The recorder answers Yes, then No. Yes stands for Skip All, so the first call returns true and
// the second false. With no running page, the box belongs to no window.
TEST_F(EngineUiTest, AlreadyConvertedQuestionOffersSkipAllAndReconvertAll) {
  QtEngineUI ui;
  BoxRecorder boxes({BoxAnswer::Yes, BoxAnswer::No});
  EXPECT_TRUE(ui.AskSkipAllExisting(u"Velmora Audio Converter 3.12", kQuestion));
  EXPECT_FALSE(ui.AskSkipAllExisting(u"Velmora Audio Converter 3.12", kQuestion));
  ASSERT_EQ(boxes.asked.size(), 2u);
  const MessageBoxRequest& asked = boxes.asked[0];
  EXPECT_EQ(asked.caption, QStringLiteral("Velmora Audio Converter 3.12"));
  EXPECT_EQ(asked.text, QString::fromStdU16String(kQuestion));
  EXPECT_EQ(asked.icon, BoxIcon::Question);
  EXPECT_EQ(asked.buttons, BoxButtons::YesNo);
  EXPECT_EQ(asked.yesLabel, QStringLiteral("Skip All"));
  EXPECT_EQ(asked.noLabel, QStringLiteral("Reconvert All"));
  EXPECT_FALSE(asked.owned);
}

// The hook records the thread the box opened on and answers No. This thread pumps events until the
// job thread stores its answer and only then joins, because the box is expected to open here
// rather than on the job thread.
TEST_F(EngineUiTest, QuestionFromTheJobThreadIsAskedOnTheWindowThread) {
  QtEngineUI ui;
  Qt::HANDLE askedOn = nullptr;
  SetMessageBoxHook([&](const MessageBoxRequest&) {
    askedOn = QThread::currentThreadId();
    return BoxAnswer::No;
  });
  std::atomic<int> answer{-1};
  std::thread job([&] { answer = ui.AskSkipAllExisting(u"c", kQuestion) ? 1 : 0; });
  while (answer < 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
  job.join();
  SetMessageBoxHook({});
  EXPECT_EQ(answer, 0);
  // The ids are equal only when the hook ran on this, the window thread.
  EXPECT_EQ(askedOn, QThread::currentThreadId());
}

// Error becomes the error box icon; with no running page, the box is not owned.
TEST_F(EngineUiTest, ShowMessageUsesTheGivenTextCaptionAndIcon) {
  QtEngineUI ui;
  BoxRecorder boxes;
  ui.ShowMessage(u"Velmora Audio Converter 3.12", u"No files to convert.", MessageIcon::Error);
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].text, QStringLiteral("No files to convert."));
  EXPECT_EQ(boxes.asked[0].icon, BoxIcon::Error);
  EXPECT_FALSE(boxes.asked[0].owned);
}

// Questions and messages of a running batch open over the progress page while it is shown, and
// on their own (never over a hidden window) while it is in the notification area.
TEST_F(EngineUiTest, BoxesOfARunningBatchBelongToTheVisiblePageOnly) {
  // An icon that only stores its tip text; the factory hands one out for every icon requested
  // while this test runs.
  struct Icon : NotificationIcon {
    void SetTip(const QString& text) override { tipText = text; }
    QString tip() const override { return tipText; }
    QString tipText;
  };
  SetNotificationIconFactory([](QWidget*, const QString&, std::function<void()>) {
    return std::make_unique<Icon>();
  });
  QtEngineUI ui;
  test::ThreadedBatch job(400, std::chrono::milliseconds(5));
  BoxRecorder boxes({BoxAnswer::Yes});
  // Fires once RunProgressPage's loop runs, when the page exists. It raises two boxes while the
  // page is visible and two after PressHide; Cancel then ends the batch so RunProgressPage
  // returns.
  QTimer::singleShot(0, [&] {
    auto* page = qobject_cast<CVlmConvDlg3*>(ui.runningPage());
    ASSERT_NE(page, nullptr);
    ui.AskSkipAllExisting(u"Velmora Audio Converter 3.12", kQuestion);
    ui.ShowMessage(u"Velmora Audio Converter 3.12", u"No files to convert.", MessageIcon::Error);
    page->PressHide();
    ui.AskSkipAllExisting(u"Velmora Audio Converter 3.12", kQuestion);
    ui.ShowMessage(u"Velmora Audio Converter 3.12", u"No files to convert.", MessageIcon::Error);
    job.Cancel();
  });
  ui.RunProgressPage(job);
  SetNotificationIconFactory({});
  // Boxes raised while the page was shown belong to it; those raised after hiding belong to no
  // window.
  ASSERT_EQ(boxes.asked.size(), 4u);
  EXPECT_TRUE(boxes.asked[0].owned);
  EXPECT_TRUE(boxes.asked[1].owned);
  EXPECT_FALSE(boxes.asked[2].owned);
  EXPECT_FALSE(boxes.asked[3].owned);
}

// RunSearch calls the callback on another thread while the wait window is shown. The callback
// polls up to 5000 times, 2 ms apart, for a visible window whose searchText label holds the wait
// message. Once RunSearch returns, no visible window with that label may remain.
TEST_F(EngineUiTest, SearchRunsOnASecondThreadBehindTheWaitWindow) {
  QtEngineUI ui;
  std::thread::id searchedOn;
  bool windowWasUp = false;
  ui.RunSearch([&] {
    searchedOn = std::this_thread::get_id();
    // The wait window is up while the search runs.
    for (int i = 0; i < 5000 && !windowWasUp; ++i) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* text = w->findChild<QLabel*>(QStringLiteral("searchText"));
        if (text && w->isVisible() &&
            text->text() == QStringLiteral("Searching files. Please stand by...")) {
          windowWasUp = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_NE(searchedOn, std::this_thread::get_id());
  EXPECT_TRUE(windowWasUp);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(w->isVisible() && w->findChild<QLabel*>(QStringLiteral("searchText")));
  }
}

// Clicking the logo must open exactly one address, the home URL from settings, and it must not be
// empty.
TEST_F(EngineUiTest, LogoOpensTheHomePage) {
  CVlmConvDlg1 panel;
  panel.show();
  Drain();
  QWidget* logo = FindControl(&panel, ids::kStartLogo);
  QTest::mouseClick(logo, Qt::LeftButton);
  const auto opened = Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], settings::HomeURL());
  EXPECT_FALSE(opened[0].empty());
}

// F1 on each of the three pages must open the help file at that page's own topic, in the order the
// pages were shown.
TEST_F(EngineUiTest, F1OpensTheTopicOfEachPage) {
  CVlmConvDlg1 start;
  CVlmConvDlg2 settingsPage(kFormatMp3, nullptr, nullptr);
  test::ScriptedBatch batch;
  CVlmConvDlg3 progressPage(batch);
  for (QWidget* page : {static_cast<QWidget*>(&start), static_cast<QWidget*>(&settingsPage),
                        static_cast<QWidget*>(&progressPage)}) {
    page->show();
    Drain();
    QTest::keyClick(page, Qt::Key_F1);
  }
  const auto opened = Opened();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], settings::HelpFile() + "#topic1");
  EXPECT_EQ(opened[1], settings::HelpFile() + "#topic2");
  EXPECT_EQ(opened[2], settings::HelpFile() + "#topic3");
}

// Rewrites the AppPath line in the machine hive so it points at a folder that does not exist, then
// clicks Configure. One error box owned by the page must appear, and the page must stay visible
// and enabled.
TEST_F(EngineUiTest, ConfigureReportsAnOptionsProgramThatCannotStart) {
  // Point AppPath of this test's machine hive at a folder without the options program.
  const std::string hive = test::EnvPath("VELMO_MACHINE_HIVE");
  std::vector<std::string> lines = test::ReadLines(hive);
  bool found = false;
  for (auto& line : lines) {
    // rfind from position 0 matches only at the start, so this tests for a prefix.
    if (line.rfind("\"AppPath\"=", 0) == 0) {
      line = "\"AppPath\"=\"" + test::EnvPath("VELMO_TEST_TMP") + "/nothing-here/\"";
      found = true;
    }
  }
  // Without an AppPath line there is nothing to redirect, and the test stops.
  ASSERT_TRUE(found);
  {
    std::ofstream out(hive, std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
  }
  CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
  page.show();
  BoxRecorder boxes;
  FindControlAs<QAbstractButton>(&page, ids::kConfigure)->click();
  ASSERT_EQ(boxes.asked.size(), 1u);
  EXPECT_EQ(boxes.asked[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(boxes.asked[0].text,
            QStringLiteral("Cannot display options dialog. Converter seems to be incorrectly installed."));
  EXPECT_EQ(boxes.asked[0].icon, BoxIcon::Error);
  EXPECT_TRUE(boxes.asked[0].owned);
  EXPECT_TRUE(page.isVisible());
  EXPECT_TRUE(page.isEnabled());
}

// The link must call the preparing function once and run the filter box over the state it returns.
// Unticking entry 0 and pressing OK leaves that entry excluded, the rect gets filled in, and the
// debug log shows the enter line before the leave line.
TEST_F(EngineUiTest, FilterLinkPreparesTheStateAndRunsTheFilterBox) {
  FilterState state;
  state.entries.push_back({u"/m/a.mp3", true, kFormatMp3});
  state.formatsPresent[kFormatMp3] = true;
  state.formatsTicked[kFormatMp3] = true;
  int prepared = 0;
  QRect rect;
  CVlmConvDlg2 page(kFormatWav, [&]() -> FilterState& {
    ++prepared;
    return state;
  }, &rect);
  page.show();
  Drain();
  // Close the box as soon as it is up, with OK, after unticking the file.
  QTimer closer;
  // The box opens from the click; this timer polls every 5 ms for it, then unticks, accepts and
  // stops itself after closing it once.
  QObject::connect(&closer, &QTimer::timeout, [&closer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<CVlmConvFilterBox*>(w); box && box->isVisible()) {
        box->SetFileByUser(0, false);
        box->accept();
        closer.stop();
      }
    }
  });
  closer.start(5);
  QTest::mouseClick(FindControl(&page, ids::kFilterLink), Qt::LeftButton);
  Drain();
  EXPECT_EQ(prepared, 1);
  EXPECT_FALSE(state.entries[0].include);
  EXPECT_FALSE(rect.isNull());
  const auto log = test::ReadLines(platform::DebugLogPath());
  const auto in = std::find(log.begin(), log.end(), "In CVlmConvDlg2::OnDlgLinkClick ...");
  const auto out = std::find(log.begin(), log.end(), "Leaving CVlmConvDlg2::OnDlgLinkClick ...");
  EXPECT_NE(in, log.end());
  EXPECT_NE(out, log.end());
  // Iterators into one vector compare by position, so this checks the order of the two log lines.
  EXPECT_LT(in, out);
}

// Showing the start panel brings up a visible top-level panel reading Initializing...; hiding it
// takes effect without draining events.
TEST_F(EngineUiTest, VisibleShowsAndHidesTheStartPanel) {
  QtEngineUI ui;
  ui.ShowWindow(EngineWindow::StartPanel, true);
  Drain();
  CVlmConvDlg1* panel = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* p = qobject_cast<CVlmConvDlg1*>(w); p && p->isVisible()) panel = p;
  }
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(FindControlAs<QLabel>(panel, ids::kStartText)->text(), QStringLiteral("Initializing..."));
  ui.ShowWindow(EngineWindow::StartPanel, false);
  EXPECT_FALSE(panel->isVisible());
}

// Each picture drawn at 48 by 48 must keep that size and have more than 48 pixels with any
// opacity, so a blank or nearly blank icon fails.
TEST_F(EngineUiTest, EveryPictureDraws) {
  for (Picture picture : {Picture::Logo, Picture::Accept, Picture::Cancel, Picture::Pause,
                          Picture::Hide, Picture::Resume, Picture::CancelGrey, Picture::PauseGrey,
                          Picture::Configure, Picture::Program}) {
    const QImage image = PictureIcon(picture).pixmap(QSize(48, 48)).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    int painted = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_GT(painted, 48) << static_cast<int>(picture);
  }
}

}  // namespace
}  // namespace velmo::engine::qtui
