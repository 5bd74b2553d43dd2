// The shutdown program: the one-shot option, the countdown texts and hints, the exit codes, and
// the power-off through a fake logind on a private bus (never the real one).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "common/settings_keys.h"
#include "fake_logind.h"
#include "platform/registry.h"
#include "shutdown/countdown_window.h"
#include "shutdown/power_off.h"
#include "shutdown/shutdown_program.h"
#include "tests/common/qt_app.h"

namespace velmo::shutdown {
namespace {

using test::FakeLogind;

// Deletes the key first, so nullopt leaves the option absent rather than keeping an earlier test's
// value. ASSERT_TRUE in this void helper only leaves the helper, not the calling test.
void SetOption(std::optional<uint32_t> value) {
  reg::Key::Delete(reg::Hive::CurrentUser, settings::kConverterKey);
  if (!value) return;
  auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteNumber(settings::kShutdownWhenDone, *value));
}

// nullopt when the value is absent.
std::optional<uint32_t> StoredOption() {
  return reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, settings::kShutdownWhenDone);
}

// Runs `action` on the countdown window as soon as it is shown.
void WhenShown(std::function<void(CountdownWindow&)> action) {
  // A zero-delay single shot runs on the next pass of the event loop, that is, once exec() or
  // RunShutdownProgram has shown the window and entered its loop. If no visible CountdownWindow
  // exists then, a failure is recorded and nothing is clicked.
  QTimer::singleShot(0, [action] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* window = qobject_cast<CountdownWindow*>(w); window && window->isVisible()) {
        action(*window);
        return;
      }
    }
    ADD_FAILURE() << "no countdown window shown";
  });
}

// Skips outside the isolated environment; otherwise fails the test, printing the reason, when the
// fake did not start.
#define REQUIRE_FAKE(fake)                                               \
  if (!FakeLogind::Isolated()) GTEST_SKIP() << "needs run-isolated.sh"; \
  ASSERT_TRUE((fake).error().isEmpty()) << (fake).error().toStdString()

TEST(CountdownText, SingularOnlyAtOne) {
  EXPECT_EQ(CountdownText(15),
            QStringLiteral("\n\n\nVelmora Audio Converter is going to turn off your computer in 15 seconds."));
  // Only 1 takes the singular "second"; 0 and every other count take "seconds".
  const struct { int seconds; const char* ending; } cases[] = {
      {14, "in 14 seconds."}, {2, "in 2 seconds."}, {1, "in 1 second."}, {0, "in 0 seconds."}};
  for (const auto& c : cases) {
    EXPECT_TRUE(CountdownText(c.seconds).endsWith(QLatin1String(c.ending))) << c.seconds;
  }
}

TEST(CountdownWindow, CountsDownAndConfirmsOnceAtZero) {
  test::TestApp();
  int powerOffs = 0;
  // The power-off callback only counts calls. With 3600 * 1000 the window does not run out during
  // the test, so only the explicit Tick calls move the count, unlike RunShutdownProgram(5) further
  // down.
  CountdownWindow window([&] { ++powerOffs; }, 3600 * 1000);
  window.show();
  EXPECT_TRUE(window.countdownText().endsWith(QLatin1String("in 15 seconds.")));
  // From 15, fourteen ticks reach 1; the fifteenth reaches 0 and fires the callback once.
  for (int i = 0; i < 14; ++i) window.Tick();
  EXPECT_TRUE(window.countdownText().endsWith(QLatin1String("in 1 second.")));
  EXPECT_EQ(powerOffs, 0);
  window.Tick();
  EXPECT_TRUE(window.countdownText().endsWith(QLatin1String("in 0 seconds.")));
  EXPECT_EQ(powerOffs, 1);
  EXPECT_EQ(window.result(), kExitConfirmed);
  // A click or a tick arriving after the end changes nothing.
  window.Tick();
  window.okButton()->click();
  window.cancelButton()->click();
  EXPECT_EQ(powerOffs, 1);
  EXPECT_EQ(window.result(), kExitConfirmed);
}

TEST(CountdownWindow, KeysAndCloseBox) {
  test::TestApp();
  // Each case pairs an action with the exit code exec() must return and the number of power-offs
  // it must cause; a click on OK after Cancel does not turn the result into a confirmation.
  const struct { const char* what; std::function<void(CountdownWindow&)> act; int code; int offs; } cases[] = {
      {"Enter", [](CountdownWindow& w) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(&w, &press);
       }, kExitConfirmed, 1},
      {"Escape", [](CountdownWindow& w) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&w, &press);
       }, kExitCancelled, 0},
      {"close box", [](CountdownWindow& w) { w.close(); }, kExitCancelled, 0},
      {"Cancel then OK", [](CountdownWindow& w) {
         w.cancelButton()->click();
         w.okButton()->click();
       }, kExitCancelled, 0},
  };
  for (const auto& c : cases) {
    int powerOffs = 0;
    CountdownWindow window([&] { ++powerOffs; }, 3600 * 1000);
    // Queued before show() and exec(), so it fires inside exec()'s event loop.
    WhenShown(c.act);
    window.show();
    EXPECT_EQ(window.exec(), c.code) << c.what;
    EXPECT_EQ(powerOffs, c.offs) << c.what;
  }
}

TEST(CountdownWindow, HintFollowsThePointer) {
  test::TestApp();
  // No callback is needed: nothing here confirms.
  CountdownWindow window(nullptr, 3600 * 1000);
  window.show();
  // Sends a synthetic move event with no button pressed straight to the widget, in that widget's
  // own coordinates.
  auto moveTo = [](QWidget* target, QPoint local) {
    QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
  };
  EXPECT_EQ(window.hintText(), QLatin1String(kHintDefault));
  moveTo(window.okButton(), QPoint(3, 3));
  EXPECT_EQ(window.hintText(), QLatin1String(kHintOk));
  moveTo(window.cancelButton(), QPoint(3, 3));
  EXPECT_EQ(window.hintText(), QLatin1String(kHintCancel));
  // A point on the window but off both buttons brings the default hint back.
  moveTo(&window, QPoint(5, 5));
  EXPECT_EQ(window.hintText(), QLatin1String(kHintDefault));
}

TEST(ShutdownProgram, OptionOffShowsNothing) {
  test::TestApp();
  // Both an absent option and 0 count as off, and the stored option is left exactly as it was.
  for (std::optional<uint32_t> stored : {std::optional<uint32_t>{}, std::optional<uint32_t>{0}}) {
    SetOption(stored);
    // Returns without a window: nothing would ever close one here.
    EXPECT_EQ(RunShutdownProgram(3600 * 1000), kExitOptionOff);
    EXPECT_EQ(StoredOption(), stored);
  }
}

TEST(ShutdownProgram, OnePowerOffAfterOkNoneAfterCancel) {
  test::TestApp();
  const struct { const char* what; bool confirm; int code; int powerOffs; } cases[] = {
      {"OK", true, kExitConfirmed, 1},
      {"Cancel", false, kExitCancelled, 0},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case, so Calls counts only that case's calls.
    FakeLogind logind;
    REQUIRE_FAKE(logind);
    SetOption(7);  // any non-zero value asks for the shutdown
    WhenShown([&](CountdownWindow& w) { (c.confirm ? w.okButton() : w.cancelButton())->click(); });
    EXPECT_EQ(RunShutdownProgram(3600 * 1000), c.code) << c.what;
    EXPECT_EQ(logind.Calls(QStringLiteral("PowerOff")), c.powerOffs) << c.what;
    // Reset to 0 after OK and after Cancel alike: the option acts once.
    EXPECT_EQ(StoredOption(), 0u) << c.what;
  }
}

TEST(ShutdownProgram, CountdownRunningOutPowersOffOnce) {
  test::TestApp();
  FakeLogind logind;
  REQUIRE_FAKE(logind);
  SetOption(1);
  // A tick of 5 lets the countdown run out without a click; CanPowerOff is asked once, before the
  // single PowerOff.
  EXPECT_EQ(RunShutdownProgram(5), kExitConfirmed);
  EXPECT_EQ(logind.Calls(QStringLiteral("CanPowerOff")), 1);
  EXPECT_EQ(logind.Calls(QStringLiteral("PowerOff")), 1);
  EXPECT_EQ(StoredOption(), 0u);
}

TEST(PowerOff, AsksOnlyWhenLogindAllows) {
  test::TestApp();
  // "yes" and "challenge" both lead to a PowerOff call; "no" and "na" do not. CanPowerOff is asked
  // exactly once in every case.
  const struct { const char* answer; PowerOffResult result; int powerOffs; } cases[] = {
      {"yes", PowerOffResult::Requested, 1},
      {"challenge", PowerOffResult::Requested, 1},
      {"no", PowerOffResult::NotAllowed, 0},
      {"na", PowerOffResult::NotAllowed, 0},
  };
  for (const auto& c : cases) {
    FakeLogind logind(QString::fromLatin1(c.answer));
    REQUIRE_FAKE(logind);
    EXPECT_EQ(RequestPowerOff().result, c.result) << c.answer;
    EXPECT_EQ(logind.Calls(QStringLiteral("CanPowerOff")), 1) << c.answer;
    EXPECT_EQ(logind.Calls(QStringLiteral("PowerOff")), c.powerOffs) << c.answer;
  }
}

TEST(PowerOff, NoSystemBusAtAll) {
  test::TestApp();
  if (!FakeLogind::Isolated()) GTEST_SKIP() << "needs run-isolated.sh";
  const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // No fake here: the address names a socket that does not exist in the test folder, so connecting
  // fails and the result is NoBus.
  const QByteArray nowhere =
      "unix:path=" + qgetenv("VELMO_TEST_TMP") + "/no-such-bus-socket";
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
  EXPECT_EQ(RequestPowerOff().result, PowerOffResult::NoBus);
  SetOption(1);
  WhenShown([](CountdownWindow& w) { w.okButton()->click(); });
  EXPECT_EQ(RunShutdownProgram(3600 * 1000), kExitConfirmed);  // asked for, whatever the result
  EXPECT_EQ(StoredOption(), 0u);
  // Restores the address for the tests that follow.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

// The program itself, started as a user's session would start it.
TEST(ShutdownProgram, RealProgramRunsOutAndExitsWithOne) {
  test::TestApp();
  FakeLogind logind;
  REQUIRE_FAKE(logind);
  const struct { std::optional<uint32_t> option; int code; int powerOffs; } cases[] = {
      {0, 0, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    SetOption(c.option);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Shortens each tick for the child. The copied environment already carries the fake's
    // DBUS_SYSTEM_BUS_ADDRESS, so the child also talks to the fake.
    env.insert(QStringLiteral("VELMO_SHUTDOWN_TICK_MS"), QStringLiteral("5"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELMO_BINARY_DIR "/bin/VelmoShutdown"), {});
    // Gives the child at most 30 s to exit.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.code);
    EXPECT_EQ(logind.Calls(QStringLiteral("PowerOff")), c.powerOffs);
    // The stored option ends at 0 in both cases, including the case that started with 0.
    EXPECT_EQ(StoredOption(), 0u);
  }
}

}  // namespace
}  // namespace velmo::shutdown
