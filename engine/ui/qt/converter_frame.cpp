/*
 * Builds the fixed-size frame of the converter's pages, laid out in dialog units of the page font,
 * with helpers a page calls to add its logo, picture buttons and hint line. Each non-spontaneous
 * show turns on pointer tracking for the controls present then, centres the window and rebuilds
 * the hint list, so a page adds its controls before showing. Group-box captions are styled on the
 * first such show only. F1 opens the page's help topic; PressFocusedButton is left to pages to
 * call.
 */
#include "engine/ui/qt/converter_frame.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/desktop_actions.h"
#include "engine/ui/qt/desktop_look.h"
#include "engine/ui/qt/hint_line.h"

namespace velmo::engine::qtui {

// Uses the frame size, title bar included, against the area free of panels. Example: area 0,0
// 1920x1040 and frame 600x200 give QRect's centre (959, 519) and a move to (659, 419).
void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void TrackPointer(QWidget* window) {
  window->setMouseTracking(true);
  // Only controls existing now are reached, which is why each show calls this again.
  for (QWidget* child : window->findChildren<QWidget*>()) child->setMouseTracking(true);
}

ConverterFrame::ConverterFrame(int helpTopic, QWidget* parent)
    : QDialog(parent), helpTopic_(helpTopic), units_(ConverterDialogFont()) {
  setFont(ConverterDialogFont());
  UseReadableDisabledText(this);
  setWindowTitle(QStringLiteral("Velmora Audio Converter"));
  setWindowIcon(PictureIcon(Picture::Program));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(units_.Size(257, 77));
}

void ConverterFrame::Place(QWidget* control, int x, int y, int width, int height) const {
  control->setGeometry(units_.Rect(x, y, width, height));
}

ClickablePicture* ConverterFrame::AddLogo(int id, int height) {
  auto* logo = new ClickablePicture(Picture::Logo, this);
  SetControlId(logo, id);
  Place(logo, 3, 3, 69, height);
  connect(logo, &ClickablePicture::clicked, this, [] { OpenHomePage(); });
  return logo;
}

QToolButton* ConverterFrame::AddPictureButton(int id, int y, Picture picture) {
  auto* button = new QToolButton(this);
  SetControlId(button, id);
  Place(button, 233, y, 21, 18);
  button->setIcon(PictureIcon(picture));
  // The icon side is the shorter button side less 10 pixels, at least 8; a 42 by 36 pixel button
  // gets 26.
  const int side = std::max(8, std::min(button->width(), button->height()) - 10);
  button->setIconSize(QSize(side, side));
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

QLabel* ConverterFrame::AddHintLine() {
  auto* line = new QLabel(QString::fromLatin1(kInitialHint), this);
  SetControlId(line, ids::kHintLine);
  line->setAlignment(Qt::AlignCenter);
  Place(line, 3, 65, 249, 9);
  hints_ = new HintTracker(this, line);
  return line;
}

void ConverterFrame::TrackHintsWithoutLine() { hints_ = new HintTracker(this, nullptr); }

void ConverterFrame::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (!captionsPlaced_) {
      captionsPlaced_ = true;
      PutCaptionsOnFrames(this);
    }
    TrackPointer(this);
    CentreOnScreen(this);
    if (hints_) hints_->Rebuild();
  }
  QDialog::showEvent(event);
}

bool ConverterFrame::PressFocusedButton(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* button = qobject_cast<QToolButton*>(focusWidget());
  // The event stays unaccepted for any other key, a disabled or non-tool button, or focus in
  // another window, so the caller can pass it on.
  if (!button || !button->isEnabled() || button->window() != this) return false;
  event->accept();
  button->click();
  return true;
}

void ConverterFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OpenHelpTopic(this, helpTopic_);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velmo::engine::qtui
