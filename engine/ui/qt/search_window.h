// The search wait window: a small frameless box in the middle of the screen saying
// "Searching files. Please stand by..." while the search runs on a second thread.
#pragma once

#include <QDialog>
#include <functional>

namespace velmo::engine::qtui {

class SearchWaitWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SearchWaitWindow(QWidget* parent = nullptr);

  // Runs `search` on a second thread while the window is up; returns when the search has
  // ended and the window is gone.
  static void Run(const std::function<void()>& search);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool searchDone_ = false;
  friend struct SearchCloser;
};

}  // namespace velmo::engine::qtui
