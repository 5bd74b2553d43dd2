// The one QApplication of a window test program, made on first use.
#pragma once

#include <QApplication>

namespace velmo::test {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "velmo-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals may be gone by the time static objects end.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace velmo::test
