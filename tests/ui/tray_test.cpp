// The progress page on a desktop with a window manager and a notification area (run by
// run-with-tray.sh): a batch running on its own thread is hidden to the tray, brought back by
// a real click on the icon, paused, resumed, cancelled, and ends with its report; a batch that
// ends while hidden shows its report on its own. Screenshots of the desktop are written to the
// folder named by VELMO_TRAY_SCREENSHOTS when it is set.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/notification_icon.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/qt_engine_ui.h"
#include "engine/ui/qt/report_window.h"
#include "threaded_batch.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kStepLimitMs = 20000;

bool WaitForTray() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return false;
}

void Screenshot(const char* name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("VELMO_TRAY_SCREENSHOTS"));
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// Clicks with the real pointer, so the click travels through the X server to the icon that
// the notification area holds.
void ClickOnScreen(const QPoint& point) {
  QProcess::execute(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(point.x()),
                     QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Plays the user, one step at a time, while the progress page runs modally. A step returns
// true when it is done; a step that does not finish in time ends the batch and the test fails.
class User {
 public:
  using Step = std::function<bool(CVlmConvDlg3* page)>;

  User(QtEngineUI& ui, IBatch& batch, std::vector<std::pair<const char*, Step>> steps)
      : ui_(ui), batch_(batch), steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(20);
    clock_.start();
  }

  bool allDone() const { return next_ == steps_.size(); }
  std::string stuckAt() const { return allDone() ? "" : steps_[next_].first; }

 private:
  void Tick() {
    if (allDone() || giveUp_) return;
    auto* page = qobject_cast<CVlmConvDlg3*>(ui_.runningPage());
    if (clock_.elapsed() > kStepLimitMs) {
      giveUp_ = true;
      batch_.Cancel();
      if (page && page->isPaused()) page->PressPause();
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          modal && modal != page) {
        modal->reject();
      }
      return;
    }
    if (steps_[next_].second(page)) {
      ++next_;
      clock_.restart();
    }
  }

  QtEngineUI& ui_;
  IBatch& batch_;
  std::vector<std::pair<const char*, Step>> steps_;
  size_t next_ = 0;
  bool giveUp_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

template <typename Window>
Window* ActiveModal() {
  auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
  return window && window->isVisible() ? window : nullptr;
}

bool Shown(QWidget* window) {
  return window && window->isVisible() && window->windowHandle() &&
         window->windowHandle()->isExposed();
}

void ExpectOnScreen(QWidget* window) {
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window->frameGeometry()))
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    ASSERT_TRUE(WaitForTray()) << "no notification area on the display";
  }
};

TEST_F(TrayTest, HideRestorePauseCancelAndReportThroughABatch) {
  QtEngineUI ui;
  test::ThreadedBatch job(2000, 5ms, 80);
  int filesAtHide = 0;
  int filesAtPause = 0;
  QElapsedTimer pausedFor;
  QPoint iconCentre;
  User user(
      ui, job,
      {{"page shown",
        [&](CVlmConvDlg3* page) {
          if (!Shown(page) || job.filesDone() < 3) return false;
          Screenshot("progress_page_on_openbox.png");
          QTest::mouseClick(FindControl(page, ids::kHide), Qt::LeftButton);
          EXPECT_TRUE(page->isInTray());
          EXPECT_FALSE(page->isVisible());
          filesAtHide = job.filesDone();
          return true;
        }},
       {"icon in the tray while the batch runs on",
        [&](CVlmConvDlg3* page) {
          NotificationIcon* icon = page->notificationIcon();
          if (!icon || icon->geometry().isEmpty() || job.filesDone() < filesAtHide + 20) {
            return false;
          }
          EXPECT_TRUE(icon->tip().startsWith(QStringLiteral("Converting. ")));
          Screenshot("progress_page_in_trayer.png");
          iconCentre = icon->geometry().center();
          ClickOnScreen(iconCentre);
          return true;
        }},
       {"page back from the tray",
        [&](CVlmConvDlg3* page) {
          if (page->isInTray() || !Shown(page)) return false;
          EXPECT_EQ(page->notificationIcon(), nullptr);
          QTest::mouseClick(FindControl(page, ids::kPause), Qt::LeftButton);
          EXPECT_TRUE(page->isPaused());
          filesAtPause = job.filesDone();
          pausedFor.start();
          return true;
        }},
       {"paused batch stands still",
        [&](CVlmConvDlg3* page) {
          if (pausedFor.elapsed() < 150) return false;
          EXPECT_LE(job.filesDone(), filesAtPause + 1);
          QTest::mouseClick(FindControl(page, ids::kPause), Qt::LeftButton);
          EXPECT_FALSE(page->isPaused());
          // The cancel question runs modally: press the button from its own event so this
          // step returns and the next ones can answer.
          QTimer::singleShot(0, page, [page] {
            QTest::mouseClick(FindControl(page, ids::kCancelBatch), Qt::LeftButton);
          });
          return true;
        }},
       {"cancel question over the page",
        [&](CVlmConvDlg3* page) {
          auto* box = ActiveModal<QMessageBox>();
          if (!Shown(box)) return false;
          EXPECT_EQ(box->parentWidget(), page);
          EXPECT_TRUE(box->isActiveWindow());
          box->button(QMessageBox::Yes)->click();
          return true;
        }},
       {"report over the page",
        [&](CVlmConvDlg3* page) {
          auto* report = ActiveModal<ReportWindow>();
          if (!Shown(report)) return false;
          EXPECT_TRUE(page->isCancelling());
          EXPECT_EQ(report->parentWidget(), page);
          ExpectOnScreen(report);
          EXPECT_EQ(report->list()->blockCount(), 80);
          Screenshot("report_on_openbox.png");
          QTest::mouseClick(report->okButton(), Qt::LeftButton);
          return true;
        }}});
  ui.RunProgressPage(job);
  EXPECT_TRUE(user.allDone()) << "stuck at: " << user.stuckAt();
  EXPECT_TRUE(job.waited());
  EXPECT_LT(job.filesDone(), 2000);  // cancelled, not run to its end
  EXPECT_EQ(ui.runningPage(), nullptr);
}

TEST_F(TrayTest, BatchEndingInTheTrayShowsItsReportOnItsOwn) {
  QtEngineUI ui;
  test::ThreadedBatch job(40, 10ms, 3);
  User user(ui, job,
            {{"page shown",
              [&](CVlmConvDlg3* page) {
                if (!Shown(page)) return false;
                page->PressHide();
                EXPECT_TRUE(page->isInTray());
                return true;
              }},
             {"report on its own",
              [&](CVlmConvDlg3* page) {
                auto* report = ActiveModal<ReportWindow>();
                if (!Shown(report)) return false;
                EXPECT_EQ(report->parentWidget(), nullptr);
                EXPECT_FALSE(page->isVisible());
                EXPECT_EQ(page->notificationIcon(), nullptr);
                ExpectOnScreen(report);
                QTest::mouseClick(report->okButton(), Qt::LeftButton);
                return true;
              }}});
  ui.RunProgressPage(job);
  EXPECT_TRUE(user.allDone()) << "stuck at: " << user.stuckAt();
  EXPECT_TRUE(job.waited());
  EXPECT_EQ(job.filesDone(), 40);
}

}  // namespace
}  // namespace velmo::engine::qtui
