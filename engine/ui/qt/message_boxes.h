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
  // The end-of-batch report: one line per file, shown in a window that can be scrolled and
  // resized (a report can be longer than the screen is high).
  bool report = false;
};

// The owner a box gets: the page when it is shown, nothing when the page is hidden (in the
// notification area), so the box never hangs off a window the user cannot see.
QWidget* VisibleOwner(QWidget* page);

// Shows the box modally (owner may be nullptr) and returns the button pressed. Escape or the
// close box count as No for a question and as OK otherwise.
BoxAnswer ShowMessageBox(QWidget* owner, const MessageBoxRequest& request);

// Replaces the windows by a function that answers at once (tests); an empty function restores
// the real boxes.
using MessageBoxHook = std::function<BoxAnswer(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace velmo::engine::qtui

class QIcon;
class QMessageBox;

namespace velmo::engine::qtui {
class ReportWindow;
// The box itself, built but not shown (the screenshots render it). The caller owns it.
QMessageBox* BuildMessageBox(QWidget* owner, const MessageBoxRequest& request);
// The report window of a request with `report` set, built but not shown.
ReportWindow* BuildReportWindow(QWidget* owner, const MessageBoxRequest& request);
// The desktop theme's icon for a box (null when the theme has none).
QIcon BoxThemeIcon(BoxIcon icon);
}  // namespace velmo::engine::qtui
