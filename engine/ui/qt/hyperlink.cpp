#include "engine/ui/qt/hyperlink.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "engine/ui/qt/desktop_look.h"

namespace velmo::engine::qtui {

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) { Attach(); }

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) { Attach(); }

void CHyperLink::Attach() {
  SetLinkText(linkText_);
  QFont linkFont = font();
  linkFont.setUnderline(true);
  setFont(linkFont);
  // The desktop theme's link colour, so the link reads as one on light and dark themes alike.
  QPalette colours = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    colours.setColor(group, QPalette::WindowText, colours.color(group, QPalette::Link));
  }
  setPalette(colours);
  setAutoFillBackground(false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setTextFormat(Qt::PlainText);
}

void CHyperLink::SetLinkText(const QString& text) {
  linkText_ = text;
  if (linkText_.isEmpty()) linkText_ = QLabel::text();
  if (QLabel::text().isEmpty()) setText(linkText_);
}

void CHyperLink::Activate() {
  if (QWidget* target = parentWidget()) {
    QCoreApplication::postEvent(target, new QEvent(kLinkClickedEvent));
  }
}

QRect CHyperLink::TextArea() const {
  const QRect text = fontMetrics().boundingRect(contentsRect(), static_cast<int>(alignment()), QLabel::text());
  return text.adjusted(-2, 0, 2, 0).intersected(rect());
}

void CHyperLink::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  DrawFocusRing(this, painter, TextArea());
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  // A release away from the link (the press began on it) is no click.
  if (event->button() == Qt::LeftButton && pressed_ &&
      rect().contains(event->position().toPoint())) {
    Activate();
  }
  event->accept();
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
  // Space, and Enter as on any focused link of the desktop, activate; Enter does not reach
  // the page, which would take it as its own default action.
  const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                         event->key() == Qt::Key_Enter;
  if (activates && !event->isAutoRepeat()) {
    Activate();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void CHyperLink::focusInEvent(QFocusEvent* event) {
  pressed_ = true;
  update();
  QLabel::focusInEvent(event);
}

void CHyperLink::focusOutEvent(QFocusEvent* event) {
  pressed_ = false;
  hovering_ = false;
  update();
  QLabel::focusOutEvent(event);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QLabel::leaveEvent(event);
}

}  // namespace velmo::engine::qtui
