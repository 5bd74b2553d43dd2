#include "engine/ui/qt/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <mutex>

#include "engine/ui/qt/report_window.h"

namespace velmo::engine::qtui {
namespace {

constexpr int kWidestUnwrappedLine = 720;  // pixels

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

// The desktop icon theme's name for each icon (freedesktop icon naming).
const char* ThemeIconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error: return "dialog-error";
    case BoxIcon::Warning: return "dialog-warning";
    case BoxIcon::Information: return "dialog-information";
    case BoxIcon::Question: return "dialog-question";
    case BoxIcon::None: break;
  }
  return nullptr;
}

// Brings a box to the user: above other windows, active, and flagged as wanting attention
// when the desktop did not give it the focus (the batch waits for the answer).
void BringToUser(QWidget* box) {
  box->raise();
  box->activateWindow();
  QApplication::alert(box);
}

template <typename Box>
int RunModally(Box* box) {
  QTimer::singleShot(0, box, [box] { BringToUser(box); });
  return box->exec();
}

}  // namespace

QIcon BoxThemeIcon(BoxIcon icon) {
  const char* name = ThemeIconName(icon);
  if (!name) return {};
  // A theme without the icon can still hand back an icon that draws nothing.
  QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
  return themed.pixmap(32).isNull() ? QIcon() : themed;
}

QWidget* VisibleOwner(QWidget* page) { return page && page->isVisible() ? page : nullptr; }

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

QMessageBox* BuildMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  auto* box = new QMessageBox(owner);
  box->setWindowTitle(request.caption);
  box->setText(request.text);
  box->setTextFormat(Qt::PlainText);
  // The icon comes from the desktop's icon theme, drawn for the box's pixel ratio so it stays
  // sharp on a scaled screen; a theme without it leaves the box without an icon.
  const QIcon icon = BoxThemeIcon(request.icon);
  if (!icon.isNull()) {
    const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(icon.pixmap(QSize(side, side), box->devicePixelRatioF()));
  }
  // Texts that break their own lines keep them: the box is made wide enough for the longest
  // line (up to a limit) instead of wrapping every line again at its narrow default width.
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : request.text.split(QLatin1Char('\n'))) {
      widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    label->setMinimumWidth(std::min(widest + metrics.averageCharWidth(), kWidestUnwrappedLine));
  }
  if (request.buttons == BoxButtons::YesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    if (!request.yesLabel.isEmpty()) box->button(QMessageBox::Yes)->setText(request.yesLabel);
    if (!request.noLabel.isEmpty()) box->button(QMessageBox::No)->setText(request.noLabel);
    box->setDefaultButton(request.defaultAnswer == BoxAnswer::No ? QMessageBox::No
                                                                 : QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
  }
  // Buttons show their words only, whatever the style would add.
  for (QAbstractButton* button : box->buttons()) button->setIcon(QIcon());
  return box;
}

ReportWindow* BuildReportWindow(QWidget* owner, const MessageBoxRequest& request) {
  return new ReportWindow(request.caption, request.text, owner);
}

BoxAnswer ShowMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  MessageBoxHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  MessageBoxRequest effective = request;
  effective.owned = owner != nullptr;
  if (hook) return hook(effective);

  if (request.report) {
    std::unique_ptr<ReportWindow> report(BuildReportWindow(owner, effective));
    RunModally(report.get());
    return BoxAnswer::Ok;
  }
  std::unique_ptr<QMessageBox> box(BuildMessageBox(owner, effective));
  const int result = RunModally(box.get());
  if (request.buttons == BoxButtons::YesNo) {
    return result == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
  }
  return BoxAnswer::Ok;
}

}  // namespace velmo::engine::qtui
