#include "engine/ui/qt/application.h"

#include <QApplication>
#include <cstdlib>

namespace velmo::engine::qtui {
namespace {

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool WindowsAvailable() {
  if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance());
  return HasEnv("QT_QPA_PLATFORM") || HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY");
}

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  // The application object lives as long as the process; Qt keeps pointers to argc and argv.
  static int argc = 1;
  static char name[] = "velmora";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  application->setQuitOnLastWindowClosed(false);
}

}  // namespace velmo::engine::qtui
