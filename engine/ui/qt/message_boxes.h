// Every message box and question of the engine's windows goes through ShowMessageBox, so a
// test can answer them without a window (SetMessageBoxHook) and see what was asked.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velmo::engine::qtui {

enum class BoxIcon { None, Error, Warning, Information, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxRequest {
  QString caption;
  QString text;
  BoxIcon icon = BoxIcon::None;
  BoxButtons buttons = BoxButtons::Ok;
  BoxAnswer defaultAnswer = BoxAnswer::Ok;
  // Labels that replace "Yes" and "No" (empty: the usual words).
  QString yesLabel;
  QString noLabel;
  bool owned = false;  // shown over a page rather than on its own
};

// Shows the box modally (owner may be nullptr) and returns the button pressed. Escape or the
// close box count as No for a question and as OK otherwise.
BoxAnswer ShowMessageBox(QWidget* owner, const MessageBoxRequest& request);

// Replaces the windows by a function that answers at once (tests); an empty function restores
// the real boxes.
using MessageBoxHook = std::function<BoxAnswer(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace velmo::engine::qtui

class QMessageBox;

namespace velmo::engine::qtui {
// The box itself, built but not shown (the screenshots render it). The caller owns it.
QMessageBox* BuildMessageBox(QWidget* owner, const MessageBoxRequest& request);
}  // namespace velmo::engine::qtui
