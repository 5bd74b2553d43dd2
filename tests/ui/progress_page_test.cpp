// The progress page: pause and cancel on running and paused batches, the tray tip, the
// current-file caption, the hint line, the end of the batch.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/hint_line.h"
#include "engine/ui/qt/notification_icon.h"
#include "engine/ui/qt/path_shortening.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/qt_engine_ui.h"
#include "threaded_batch.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

using test::BoxRecorder;
using test::Drain;
using test::EnsureApp;
using test::ScriptedBatch;

// Window title the page is expected to carry; pausing appends " [paused]" to it.
const QString kCaption = QStringLiteral("Velmora Audio Converter");

// A notification icon that records every tip it is given.
struct FakeIcon : NotificationIcon {
  // The fixture owns the log vector; the icon only appends to it and must not outlive the fixture.
  explicit FakeIcon(std::vector<QString>* log) : tips(log) {}
  // Keeps the current tip for tip() and records every change, so tests can count how often the tip
  // changed.
  void SetTip(const QString& tip) override {
    current = tip;
    tips->push_back(tip);
  }
  QString tip() const override { return current; }
  QString current;
  std::vector<QString>* tips;
};

class ProgressPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // The factory records the tip the icon is created with, so tips[0] is the tip at the moment of
    // hiding. It keeps the left-click callback so that a test can click the icon.
    SetNotificationIconFactory([this](QWidget*, const QString& tip, std::function<void()> click) {
      auto icon = std::make_unique<FakeIcon>(&tips);
      icon->current = tip;
      tips.push_back(tip);
      leftClick = std::move(click);
      return icon;
    });
  }
  // Restores the default factory, so later tests do not build fake icons that point into a
  // destroyed fixture.
  void TearDown() override { SetNotificationIconFactory({}); }

  // Showing the page and running its events gives it its first show, which starts the batch.
  std::unique_ptr<CVlmConvDlg3> OpenPage() {
    auto page = std::make_unique<CVlmConvDlg3>(batch);
    page->show();
    Drain();
    return page;
  }

  static QString GroupTitle(const QWidget* page, int id) {
    return FindControlAs<QGroupBox>(page, id)->title();
  }

  ScriptedBatch batch;
  std::vector<QString> tips;
  std::function<void()> leftClick;
};

TEST_F(ProgressPageTest, OpeningStartsTheBatchOnce) {
  auto page = OpenPage();
  // Hiding and showing again must not start the batch a second time, and the batch reports to the
  // page's own observer.
  page->hide();
  page->show();
  Drain();
  EXPECT_EQ(std::count(batch.calls.begin(), batch.calls.end(), "Start"), 1);
  EXPECT_EQ(batch.observer, &page->observer());
  EXPECT_EQ(page->windowTitle(), kCaption);
}

TEST_F(ProgressPageTest, PauseAddsCaptionSuffixOnceAndResumeRestoresIt) {
  auto page = OpenPage();
  QToolButton* pause = FindControlAs<QToolButton>(page.get(), ids::kPause);
  // Each click toggles. Pausing raises the batch's suspension count to one and adds the suffix
  // once; resuming brings both back.
  pause->click();
  EXPECT_TRUE(page->isPaused());
  EXPECT_EQ(page->windowTitle(), kCaption + QStringLiteral(" [paused]"));
  EXPECT_EQ(batch.suspensions, 1);
  pause->click();
  EXPECT_FALSE(page->isPaused());
  EXPECT_EQ(page->windowTitle(), kCaption);
  EXPECT_EQ(batch.suspensions, 0);
}

TEST_F(ProgressPageTest, CancelQuestionOnRunningAndPausedBatches) {
  // One row per case: the pause state before Cancel, the answer given, and the expected pause and
  // cancel state afterwards.
  struct Case {
    bool pausedBefore;
    BoxAnswer answer;
    bool pausedAfter;
    bool cancelling;
  };
  const Case cases[] = {
      {false, BoxAnswer::No, false, false},
      {true, BoxAnswer::No, true, false},
      {false, BoxAnswer::Yes, false, true},
      {true, BoxAnswer::Yes, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "paused " << c.pausedBefore << " yes "
                                    << (c.answer == BoxAnswer::Yes));
    // A fresh batch and page for each case, so suspension counts and calls from earlier cases do
    // not carry over.
    batch = ScriptedBatch();
    auto page = OpenPage();
    if (c.pausedBefore) page->PressPause();
    int suspendedWhileAsked = -1;
    // The hook answers in place of a real message box. It records how many suspensions hold the
    // job at the moment of asking and returns the answer the case gives.
    SetMessageBoxHook([&](const MessageBoxRequest& request) {
      suspendedWhileAsked = batch.suspensions;
      EXPECT_EQ(request.caption, kCaption);
      EXPECT_EQ(request.text,
                QStringLiteral("Do you really want to cancel processing?\n\nNote: all processed "
                               "files does not return\nto the previous state."));
      EXPECT_EQ(request.icon, BoxIcon::Question);
      EXPECT_EQ(request.buttons, BoxButtons::YesNo);
      EXPECT_EQ(request.defaultAnswer, BoxAnswer::No);
      EXPECT_TRUE(request.owned);
      return c.answer;
    });
    FindControlAs<QToolButton>(page.get(), ids::kCancelBatch)->click();
    // Cleared right after the click, so no later box in this case reaches the hook.
    SetMessageBoxHook({});
    EXPECT_EQ(suspendedWhileAsked, 1);  // the job is held while the question is open
    // No restores the earlier pause state. Yes cancels and also lifts a pause, so suspensions drop
    // to zero and the title loses its suffix.
    EXPECT_EQ(page->isPaused(), c.pausedAfter);
    EXPECT_EQ(page->isCancelling(), c.cancelling);
    EXPECT_EQ(batch.cancelled, c.cancelling);
    EXPECT_EQ(batch.suspensions, c.pausedAfter ? 1 : 0);
    EXPECT_EQ(page->windowTitle(), c.pausedAfter ? kCaption + QStringLiteral(" [paused]") : kCaption);
    // The total group's caption, spaces included, turns into " Cancelling " once cancelling
    // starts.
    EXPECT_EQ(GroupTitle(page.get(), ids::kTotalGroup),
              c.cancelling ? QStringLiteral(" Cancelling ") : QStringLiteral(" Total files "));
    if (c.cancelling) {
      // Further presses neither ask again nor hold the job that must reach its stop.
      BoxRecorder none;
      page->PressCancel();
      page->PressPause();
      page->PressPause();
      EXPECT_TRUE(none.asked.empty());
      EXPECT_EQ(batch.suspensions, 0);
      EXPECT_FALSE(page->isPaused());
      EXPECT_EQ(page->windowTitle(), kCaption);
    }
  }
}

TEST_F(ProgressPageTest, EscapeEnterAndCloseDoNothing) {
  auto page = OpenPage();
  // Escape, Return and close are all ignored while the batch runs: the page stays visible and is
  // not finished.
  QTest::keyClick(page.get(), Qt::Key_Escape);
  QTest::keyClick(page.get(), Qt::Key_Return);
  page->close();
  Drain();
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(page->isFinished());
}

TEST_F(ProgressPageTest, TrayTipChangesOnlyWithThePercentage) {
  auto page = OpenPage();
  // A range of 1000 and a position of 420 give 42%, the tip set when the page is hidden.
  page->OnTotalRange(1000);
  page->OnProgress(10, 420);
  page->PressHide();
  ASSERT_TRUE(page->isInTray());
  EXPECT_FALSE(page->isVisible());
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], QStringLiteral("Converting. 42% complete."));
  // Positions 421 to 429 all give 42%, so no new tip is set. Changes in file progress alone never
  // change the tip.
  for (uint32_t position = 421; position < 430; ++position) page->OnProgress(50, position);
  EXPECT_EQ(tips.size(), 1u);
  // 430 gives 43% and a second tip; 431 is still 43%, so the count stays at two.
  page->OnProgress(60, 430);
  page->OnProgress(61, 431);
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[1], QStringLiteral("Converting. 43% complete."));
  EXPECT_EQ(FindControlAs<QProgressBar>(page.get(), ids::kTotalBar)->value(), 431);
  EXPECT_EQ(FindControlAs<QProgressBar>(page.get(), ids::kFileBar)->value(), 61);
  // A left click brings the page back and removes the icon.
  leftClick();
  EXPECT_FALSE(page->isInTray());
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->notificationIcon(), nullptr);
  // Once out of the tray no icon exists, so further progress adds no tips.
  page->OnProgress(70, 500);
  EXPECT_EQ(tips.size(), 2u);
}

TEST_F(ProgressPageTest, WithoutNotificationAreaHidingMinimises) {
  // A factory that returns no icon makes hiding fall back to minimising the page.
  SetNotificationIconFactory([](QWidget*, const QString&, std::function<void()>) {
    return std::unique_ptr<NotificationIcon>();
  });
  auto page = OpenPage();
  page->PressHide();
  Drain();
  EXPECT_FALSE(page->isInTray());
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(page->isMinimized());
}

TEST_F(ProgressPageTest, ObserverCallsFromTheJobThreadArriveQueued) {
  auto page = OpenPage();
  // Observer calls made on another thread are queued to the page's thread. join makes sure all of
  // them have been made before the page is checked.
  std::thread job([&] {
    batch.observer->OnTotalRange(200);
    batch.observer->OnCurrentFile(u"/music/a.wav");
    batch.observer->OnProgress(50, 100);
  });
  job.join();
  EXPECT_EQ(page->currentFilePath(), QString());  // nothing until the page's loop runs
  Drain();
  EXPECT_EQ(page->currentFilePath(), QStringLiteral("/music/a.wav"));
  EXPECT_EQ(page->batchPercent(), 50);
  EXPECT_EQ(FindControlAs<QProgressBar>(page.get(), ids::kTotalBar)->maximum(), 200);
}

TEST_F(ProgressPageTest, ShortPathShownWholeLongPathShortenedTo180Pixels) {
  const QFontMetrics metrics(QApplication::font());
  const QString shortPath = QStringLiteral("/m/a.wav");
  // A path that fits in 180 pixels comes back unchanged, and the caption wraps it in " Current
  // file: " and a trailing space.
  EXPECT_EQ(ShortenPathFromLeft(metrics, shortPath, 180), shortPath);
  EXPECT_EQ(CurrentFileCaption(metrics, shortPath, 180),
            QStringLiteral(" Current file: /m/a.wav "));
  // Builds a path of exactly 100 characters: "/" followed by repeated "music/", cut to 96
  // characters, then ".mp3".
  QString longPath = QStringLiteral("/");
  while (longPath.size() < 100) longPath += QStringLiteral("music/");
  longPath = longPath.left(96) + QStringLiteral(".mp3");
  ASSERT_EQ(longPath.size(), 100);
  // The shortened path keeps the longest tail of the path that fits in 180 pixels minus the width
  // of "...", behind a leading "...".
  const QString shortened = ShortenPathFromLeft(metrics, longPath, 180);
  ASSERT_TRUE(shortened.startsWith(QStringLiteral("...")));
  const QString tail = shortened.mid(3);
  EXPECT_TRUE(longPath.endsWith(tail));
  const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
  EXPECT_LE(metrics.horizontalAdvance(tail), 180 - dots);
  // One more character would not have fitted.
  const QString longer = longPath.right(tail.size() + 1);
  EXPECT_GT(metrics.horizontalAdvance(longer), 180 - dots);

  auto page = OpenPage();
  page->OnCurrentFile(longPath);
  const QString title = GroupTitle(page.get(), ids::kCurrentFileGroup);
  ASSERT_TRUE(title.startsWith(QStringLiteral(" Current file: ...")));
  ASSERT_TRUE(title.endsWith(QStringLiteral(".mp3 ")));
  const QFontMetrics pageMetrics(FindControl(page.get(), ids::kCurrentFileGroup)->font());
  // Drops the 15-character " Current file: " prefix and the trailing space, which leaves only the
  // shortened path.
  const QString shown = title.mid(15, title.size() - 16);
  EXPECT_LE(pageMetrics.horizontalAdvance(shown), 180);
  // The whole caption must also fit inside the group box's width.
  EXPECT_LE(pageMetrics.horizontalAdvance(title),
            FindControl(page.get(), ids::kCurrentFileGroup)->width());
  EXPECT_EQ(page->currentFilePath(), longPath);
  // Pointing at the group box shows the whole path at once, at the box's top-left corner.
  QWidget* group = FindControl(page.get(), ids::kCurrentFileGroup);
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(group, &enter);
  EXPECT_EQ(QToolTip::text(), longPath);
  QToolTip::hideText();
}

TEST_F(ProgressPageTest, HintLineFollowsThePointer) {
  auto page = OpenPage();
  auto* line = FindControlAs<QLabel>(page.get(), ids::kHintLine);
  EXPECT_EQ(line->text(), QStringLiteral("Hint: point controls to get quick help about them."));
  QWidget* pause = FindControl(page.get(), ids::kPause);
  // HintAt takes page coordinates. The pause button's centre gives its own hint; a point on no
  // control gives the default text.
  EXPECT_EQ(page->hints()->HintAt(pause->geometry().center()),
            QStringLiteral("Pause/unpause conversion."));
  EXPECT_EQ(page->hints()->HintAt(QPoint(1, 1)),
            QStringLiteral("Move mouse cursor onto items of this window to get hints."));
  // The file bar lies inside its group box: the later row of the table wins, same text.
  QWidget* bar = FindControl(page.get(), ids::kTotalBar);
  EXPECT_EQ(page->hints()->HintAt(bar->geometry().center()), QStringLiteral("Overall progress."));

  // A real pointer movement over a control writes the line.
  QWidget* hide = FindControl(page.get(), ids::kHide);
  const QPoint local = hide->rect().center();
  // A move event is sent straight to the hide button with matching local and global positions, and
  // it must update the line.
  QMouseEvent move(QEvent::MouseMove, local, hide->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(hide, &move);
  EXPECT_EQ(line->text(), QStringLiteral("Hide converter window to system tray."));
  const QPoint empty(1, 1);
  // Moving over an empty spot of the page restores the default text.
  QMouseEvent away(QEvent::MouseMove, empty, page->mapToGlobal(empty), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(page.get(), &away);
  EXPECT_EQ(line->text(),
            QStringLiteral("Move mouse cursor onto items of this window to get hints."));
}

TEST_F(ProgressPageTest, BatchFinishedShowsTheMessageOnceAndCloses) {
  {
    batch.endMessage = EndOfBatchMessage{u"Velmora Audio Converter",
                                         u"Error opening /m/x.wav\n/m/y.mp3: read error.\n", true};
    auto page = OpenPage();
    // Hiding puts the page in the tray, so the end-of-batch box gets no owner.
    page->PressHide();
    BoxRecorder boxes;
    // The end of the batch arrives through the observer; Drain runs the queued handling.
    batch.observer->OnBatchFinished();
    Drain();
    EXPECT_TRUE(page->isFinished());
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(page->isInTray());
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, QStringLiteral("Velmora Audio Converter"));
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("Error opening /m/x.wav\n/m/y.mp3: read error.\n"));
    EXPECT_EQ(boxes.asked[0].icon, BoxIcon::None);
    EXPECT_EQ(boxes.asked[0].buttons, BoxButtons::Ok);
    // A report of lines gets its own window, with no owner while the page is in the tray.
    EXPECT_TRUE(boxes.asked[0].report);
    EXPECT_FALSE(boxes.asked[0].owned);
    // The job has ended before its report is taken.
    const auto wait = std::find(batch.calls.begin(), batch.calls.end(), "Wait");
    const auto take = std::find(batch.calls.begin(), batch.calls.end(), "TakeEndMessage");
    EXPECT_LT(wait, take);
  }
  {
    // A second run with no end message: the page finishes and no box is shown.
    batch = ScriptedBatch();
    auto page = OpenPage();
    BoxRecorder boxes;
    batch.observer->OnBatchFinished();
    Drain();
    EXPECT_TRUE(page->isFinished());
    EXPECT_TRUE(boxes.asked.empty());
  }
}

TEST_F(ProgressPageTest, ReportAndCancelQuestionAreShownOverTheVisiblePage) {
  batch.endMessage = EndOfBatchMessage{u"Velmora Audio Converter", u"Skipped /m/a.flac\n", true};
  auto page = OpenPage();
  // The recorder answers No to the cancel question, then OK to the report, in that order.
  BoxRecorder boxes({BoxAnswer::No, BoxAnswer::Ok});
  page->PressCancel();
  batch.observer->OnBatchFinished();
  Drain();
  ASSERT_EQ(boxes.asked.size(), 2u);
  // The page stays visible, so both the cancel question and the report are owned by it.
  EXPECT_TRUE(boxes.asked[0].owned);
  EXPECT_FALSE(boxes.asked[0].report);
  EXPECT_TRUE(boxes.asked[1].owned);
  EXPECT_TRUE(boxes.asked[1].report);
}

// Hiding the page, by its button or through the engine's Visible property, must not end its
// modal run: the page stays until the job, still running on its own thread, has finished.
TEST_F(ProgressPageTest, HiddenPageLivesUntilItsRunningBatchHasFinished) {
  // Both ways of hiding are tried, each with a fresh job and UI.
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "hide button" : "Visible property");
    test::ThreadedBatch job(12, std::chrono::milliseconds(10));
    QtEngineUI ui;
    // The single-shot timer fires only once RunProgressPage's modal loop runs, which is when
    // runningPage() is set.
    QTimer::singleShot(0, [&] {
      auto* page = qobject_cast<CVlmConvDlg3*>(ui.runningPage());
      ASSERT_NE(page, nullptr);
      if (byButton) {
        FindControlAs<QToolButton>(page, ids::kHide)->click();
        EXPECT_TRUE(page->isInTray());
      } else {
        ui.ShowWindow(EngineWindow::ProgressPage, false);
      }
      EXPECT_FALSE(page->isVisible());
    });
    // Returns only after the job has been waited for and the page is gone, even though the page
    // was hidden early on. All 12 files must be done.
    ui.RunProgressPage(job);
    EXPECT_TRUE(job.waited());
    EXPECT_TRUE(job.Finished());
    EXPECT_EQ(job.filesDone(), 12);
    EXPECT_EQ(ui.runningPage(), nullptr);
  }
}

}  // namespace
}  // namespace velmo::engine::qtui
