// VelmoIntro: the six-picture tour of how the converter is used.
#include <QApplication>

#include "intro/intro_wizard.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return velmo::intro::RunIntro();
}
