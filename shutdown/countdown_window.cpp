/*
 * Builds and runs the shutdown countdown dialog. A timer calls Tick once per period; Tick lowers
 * counter_, redraws the sentence and, at zero, clicks OK. OK and Cancel lead to accept and reject,
 * which share the ended_ flag so that only the first of them has any effect. accept hides the
 * window and calls powerOff_ before ending with kExitConfirmed. Mouse moves over the dialog, and
 * over the two buttons through the event filter, update the hint line.
 */
#include "shutdown/countdown_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "engine/ui/qt/dialog_units.h"
#include "shutdown/svg_picture.h"

namespace velmo::shutdown {

// The three leading line feeds push the sentence down in its top-aligned label. Only seconds == 1
// drops the s: 1 gives "1 second" and 0 gives "0 seconds".
QString CountdownText(int seconds) {
  return QStringLiteral("\n\n\nVelmora Audio Converter is going to turn off your computer in %1 second%2.")
      .arg(seconds)
      .arg(seconds == 1 ? QString() : QStringLiteral("s"));
}

namespace {
QPushButton* PictureButton(const QString& name, const QString& picture, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setAccessibleName(name);
  button->setObjectName(name);
  button->setIcon(QIcon(picture));
  button->setIconSize(QSize(28, 28));
  button->setMouseTracking(true);
  return button;
}
}  // namespace

CountdownWindow::CountdownWindow(std::function<void()> powerOff, int tickMs, QWidget* parent)
    : QDialog(parent), powerOff_(std::move(powerOff)), timer_(new QTimer(this)) {
  const QFont font = engine::qtui::SmallDialogFont();
  setFont(font);
  const engine::qtui::DialogUnits du(font);
  setWindowTitle(QStringLiteral("Velmora Audio Converter"));
  setWindowIcon(QIcon(QStringLiteral(":/velmora/shutdown/program.svg")));
  // Sizes and positions are in dialog units of the small dialog font and are converted by du, so
  // the layout follows that font.
  setFixedSize(du.Size(255, 82));
  setMouseTracking(true);

  ok_ = PictureButton(QStringLiteral("OK"), QStringLiteral(":/velmora/shutdown/tick.svg"), this);
  ok_->setGeometry(du.Rect(232, 3, 20, 19));
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  cancel_ = PictureButton(QStringLiteral("Cancel"), QStringLiteral(":/velmora/shutdown/cross.svg"), this);
  cancel_->setGeometry(du.Rect(232, 25, 20, 19));
  cancel_->setAutoDefault(false);

  text_ = new QLabel(CountdownText(kCountdownStart), this);
  text_->setObjectName(QStringLiteral("1001"));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text_->setGeometry(du.Rect(75, 3, 152, 64));

  auto* picture = new programs::SvgPicture(QStringLiteral(":/velmora/shutdown/power.svg"), this);
  picture->setGeometry(du.Rect(3, 3, 69, 64));

  hint_ = new QLabel(QString::fromLatin1(kHintDefault), this);
  hint_->setObjectName(QStringLiteral("1000"));
  hint_->setTextFormat(Qt::PlainText);
  hint_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  hint_->setGeometry(du.Rect(3, 70, 249, 10));

  // The labels and the picture let the mouse through, so moves over them reach mouseMoveEvent. The
  // buttons keep their mouse events and are watched by eventFilter instead.
  for (QWidget* child : {static_cast<QWidget*>(text_), static_cast<QWidget*>(hint_),
                         static_cast<QWidget*>(picture)}) {
    child->setMouseTracking(true);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  ok_->installEventFilter(this);
  cancel_->installEventFilter(this);

  connect(ok_, &QPushButton::clicked, this, &CountdownWindow::accept);
  connect(cancel_, &QPushButton::clicked, this, &CountdownWindow::reject);
  connect(timer_, &QTimer::timeout, this, &CountdownWindow::Tick);
  // The count starts when the window is built, not when it is shown.
  timer_->start(tickMs);
}

QString CountdownWindow::countdownText() const { return text_->text(); }
QString CountdownWindow::hintText() const { return hint_->text(); }

void CountdownWindow::showEvent(QShowEvent* event) {
  // No owner: centred on the work area of the screen it appears on.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

void CountdownWindow::Tick() {
  // After accept or reject, a late timeout changes nothing.
  if (ended_) return;
  --counter_;
  text_->setText(CountdownText(counter_));
  if (counter_ <= 0) {
    timer_->stop();
    // Clicking OK takes the same clicked-to-accept path as the user's click, so the power-off is
    // asked for in one place only.
    ok_->click();
  }
}

void CountdownWindow::accept() {
  // ended_ turns every call after the first accept or reject into a no-op. The window is hidden
  // before powerOff_ runs, so it is off screen during that call.
  if (ended_) return;
  ended_ = true;
  timer_->stop();
  hide();
  if (powerOff_) powerOff_();
  done(kExitConfirmed);
}

void CountdownWindow::reject() {
  if (ended_) return;
  ended_ = true;
  timer_->stop();
  done(kExitCancelled);
}

void CountdownWindow::UpdateHint(const QPoint& globalPos) {
  QString hint = QString::fromLatin1(kHintDefault);
  // The button rectangles are mapped to global coordinates, so one test serves positions coming
  // from the dialog and from the buttons. Outside both buttons, the default hint returns.
  if (QRect(ok_->mapToGlobal(QPoint(0, 0)), ok_->size()).contains(globalPos)) {
    hint = QString::fromLatin1(kHintOk);
  } else if (QRect(cancel_->mapToGlobal(QPoint(0, 0)), cancel_->size()).contains(globalPos)) {
    hint = QString::fromLatin1(kHintCancel);
  }
  // The label is updated only on a change, because mouse moves arrive often.
  if (hint_->text() != hint) hint_->setText(hint);
}

bool CountdownWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ok_ || watched == cancel_) && event->type() == QEvent::MouseMove) {
    UpdateHint(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  }
  return QDialog::eventFilter(watched, event);
}

void CountdownWindow::mouseMoveEvent(QMouseEvent* event) {
  UpdateHint(event->globalPosition().toPoint());
  QDialog::mouseMoveEvent(event);
}

}  // namespace velmo::shutdown
