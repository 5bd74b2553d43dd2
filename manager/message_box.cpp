/*
 * Reports the process manager's errors. Each text goes to standard error after the product
 * caption. When built with Qt and a display looks available, the text also appears in a modal
 * critical message box.
 */
#include "manager/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/version.h"

#ifdef VELMO_MANAGER_WITH_QT
#include <QApplication>
#include <QMessageBox>
#endif

namespace velmo::manager {
namespace {

// Windows are refused when VELMO_UI is "console" or the Qt platform starts with "offscreen";
// otherwise DISPLAY or WAYLAND_DISPLAY must be set.
bool WindowsWanted() {
  const char* ui = std::getenv("VELMO_UI");
  if (ui && std::strcmp(ui, "console") == 0) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strncmp(platform, "offscreen", 9) == 0) return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

void ShowError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProductCaption, text.c_str());
#ifdef VELMO_MANAGER_WITH_QT
  if (!WindowsWanted()) return;
  static int argc = 1;
  static char name[] = "VelmoMgr";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);  // lives until the process ends
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kProductCaption),
                  QString::fromUtf8(text.c_str()), QMessageBox::Ok);
  box.exec();
#else
  (void)WindowsWanted;
#endif
}

}  // namespace velmo::manager
