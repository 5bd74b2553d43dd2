/*
 * Shows a borderless modal "searching" box while a worker thread runs the search. Run starts the
 * thread and then enters the box's loop. When the search returns, the worker queues a call onto
 * the window's thread that sets searchDone_ and accepts, which ends the loop. Until that call
 * runs, keys and close requests are swallowed.
 */
#include "engine/ui/qt/search_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <thread>

#include "engine/ui/qt/converter_frame.h"
#include "engine/ui/qt/dialog_units.h"

namespace velmo::engine::qtui {

SearchWaitWindow::SearchWaitWindow(QWidget* parent) : QDialog(parent) {
  setFont(SmallDialogFont());
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Velmora Audio Converter"));
  const DialogUnits units(SmallDialogFont());
  setFixedSize(units.Size(186, 94));
  // A thin frame keeps the borderless box apart from whatever lies behind it.
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Plain);
  // The frame covers the whole fixed-size window, so it must be placed after setFixedSize.
  frame->setGeometry(rect());
  auto* text = new QLabel(QStringLiteral("Searching files. Please stand by..."), this);
  text->setObjectName(QStringLiteral("searchText"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setGeometry(rect().adjusted(units.X(4), units.Y(4), -units.X(4), -units.Y(4)));
}

void SearchWaitWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) CentreOnScreen(this);
}

void SearchWaitWindow::keyPressEvent(QKeyEvent* event) {
  // Escape and Enter cannot end the wait: the search thread ends it.
  event->accept();
}

void SearchWaitWindow::closeEvent(QCloseEvent* event) {
  if (searchDone_) {
    QDialog::closeEvent(event);
  } else {
    // Close requests from the window system are refused until the search thread has set
    // searchDone_.
    event->ignore();
  }
}

void SearchWaitWindow::Run(const std::function<void()>& search) {
  SearchWaitWindow window;
  std::thread searcher([&window, &search] {
    // An empty search function is skipped, but the window is still closed through the queued call.
    if (search) search();
    QMetaObject::invokeMethod(
        &window,
        [&window] {
          window.searchDone_ = true;
          window.accept();
        },
        Qt::QueuedConnection);
  });
  window.exec();
  // The window and the search function are on this stack frame and used by the thread, so the join
  // must finish before Run returns.
  searcher.join();
}

}  // namespace velmo::engine::qtui
