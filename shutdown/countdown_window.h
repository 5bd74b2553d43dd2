// The countdown window: "... is going to turn off your computer in 15 seconds.", counting down
// once per tick; OK (or Enter, or the end of the count) asks for the power-off and ends the
// window with 1, Cancel (or Escape, or the close box) ends it with 2. The power-off is asked
// for at most once, however the OK arrives.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace velmo::shutdown {

inline constexpr int kCountdownStart = 15;
inline constexpr int kTickMilliseconds = 1000;
inline constexpr int kExitConfirmed = 1;
inline constexpr int kExitCancelled = 2;

// The sentence shown with `seconds` left ("1 second", otherwise "N seconds").
QString CountdownText(int seconds);

inline constexpr char kHintOk[] = "Click \"OK\" to shutdown immediatelly.";
inline constexpr char kHintCancel[] = "Click \"Cancel\" to prevent system shutdown.";
inline constexpr char kHintDefault[] = "Hint: point controls to get quick help about them.";

class CountdownWindow : public QDialog {
  Q_OBJECT
 public:
  // `powerOff` runs once when the user confirms or the count reaches 0; `tickMs` is the
  // period of the count (one second; tests use less).
  CountdownWindow(std::function<void()> powerOff, int tickMs = kTickMilliseconds,
                  QWidget* parent = nullptr);

  int counter() const { return counter_; }
  QString countdownText() const;
  QString hintText() const;
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // One step of the count (the timer calls it; public so that a count can be driven step by
  // step).
  void Tick();

  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateHint(const QPoint& globalPos);

  std::function<void()> powerOff_;
  int counter_ = kCountdownStart;
  bool ended_ = false;
  QTimer* timer_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* text_;
  QLabel* hint_;
};

}  // namespace velmo::shutdown
