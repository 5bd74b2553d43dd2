// CHyperLink: a text control drawn as a link (the theme's link colour, underlined, the
// desktop's hand cursor, a focus ring when it has the keyboard focus)
// that, on a click or on Space or Enter, posts a link-clicked event to its parent window.
#pragma once

#include <QEvent>
#include <QLabel>

namespace velmo::engine::qtui {

// The event a link posts to its parent when it is activated.
inline constexpr QEvent::Type kLinkClickedEvent = static_cast<QEvent::Type>(QEvent::User + 624);

class CHyperLink : public QLabel {
  Q_OBJECT
 public:
  explicit CHyperLink(QWidget* parent = nullptr);
  CHyperLink(const QString& text, QWidget* parent);

  // Takes the control's text as the link text when none was set, and the link text as the
  // control's text when that is empty.
  void SetLinkText(const QString& text);
  const QString& linkText() const { return linkText_; }

  bool isPressed() const { return pressed_; }
  bool isHovering() const { return hovering_; }
  // Where the text is drawn; the focus ring goes around it.
  QRect TextArea() const;

 protected:
  // Called on a click, on Space or on Enter: posts the link-clicked event to the parent.
  virtual void Activate();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Attach();

  QString linkText_;
  bool pressed_ = false;
  bool hovering_ = false;
};

}  // namespace velmo::engine::qtui
