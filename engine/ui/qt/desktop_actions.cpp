/*
 * Starts what lies outside the windows: the home page and help file through the desktop's opener,
 * and the options program as a child process awaited while its owner keeps painting. Missing help
 * or a failed start ends in an error box over the owner.
 */
#include "engine/ui/qt/desktop_actions.h"

#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/core/settings.h"
#include "engine/ui/qt/message_boxes.h"
#include "platform/process.h"

namespace velmo::engine::qtui {

void OpenHomePage() { platform::OpenWithDesktop(settings::HomeURL()); }

void OpenHelpTopic(QWidget* owner, int topic) {
  const std::string helpFile = settings::HelpFile();
  std::error_code ec;
  // The error_code form counts a filesystem error as a missing file instead of throwing. Topic 2
  // opens "<help file>#topic2".
  if (helpFile.empty() || !std::filesystem::is_regular_file(helpFile, ec)) {
    MessageBoxRequest box;
    box.caption = QStringLiteral("Velmora Audio Converter");
    box.text = QStringLiteral("Help file not accessible!");
    box.icon = BoxIcon::Error;
    ShowMessageBox(owner, box);
    return;
  }
  platform::OpenWithDesktop(helpFile + "#topic" + std::to_string(topic));
}

void RunOptionsProgram(QWidget* owner) {
  // The value stays -1 when AppPath has no value or when SpawnAndWait returns it; both show the
  // error box.
  int status = -1;
  if (const auto appPath = settings::AppPath()) {
    const std::string program = *appPath + "VelmoCfg";
    // The wait runs on a helper thread so that the page keeps painting; the page itself takes
    // no input until the options program has ended.
    std::atomic<bool> done{false};
    QEventLoop loop;
    if (owner) owner->setEnabled(false);
    std::thread waiter([&] {
      status = platform::SpawnAndWait(program);
      done = true;
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // The thread holds status, done and loop by reference, so it is joined before they leave
    // scope. done skips exec when the program ended first.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiter.join();
    if (owner) owner->setEnabled(true);
  }
  if (status == -1) {
    MessageBoxRequest box;
    box.caption = QStringLiteral("Error");
    box.text = QStringLiteral(
        "Cannot display options dialog. Converter seems to be incorrectly installed.");
    box.icon = BoxIcon::Error;
    ShowMessageBox(owner, box);
  }
}

}  // namespace velmo::engine::qtui
