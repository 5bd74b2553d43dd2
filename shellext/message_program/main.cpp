// velmo-message <caption> <text>: shows one message of the file-manager extension as a desktop
// message box with our icon, and ends when the user closes it. The extension starts it detached,
// so the file manager never waits for the box.
//
// The caption and the text are read straight from the arguments and never shown to Qt's own
// argument parsing, so a text that looks like an option ("-style ...") is shown as it is.
// Without a desktop to show the box on, the message goes to standard error.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

bool DesktopAvailable() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmo-message CAPTION TEXT\n");
    return 2;
  }
  const QString caption = QString::fromUtf8(argv[1]);
  QString text = QString::fromUtf8(argv[2]);
  // Some texts end in a line feed; in a box it would only add an empty line.
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  if (!DesktopAvailable()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], text.toUtf8().constData());
    return 1;
  }

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/message/program.svg")));
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  // Keeps a one-line message on one line instead of wrapping it in a narrow box.
  box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 22em; }"));
  box.exec();
  return 0;
}
