#include "engine/ui/qt/message_boxes.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <mutex>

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

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

QMessageBox* BuildMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  auto* box = new QMessageBox(owner);
  box->setWindowTitle(request.caption);
  box->setText(request.text);
  box->setTextFormat(Qt::PlainText);
  box->setIcon(ToQtIcon(request.icon));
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
  return box;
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

  std::unique_ptr<QMessageBox> box(BuildMessageBox(owner, effective));
  const int result = box->exec();
  if (request.buttons == BoxButtons::YesNo) {
    return result == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
  }
  return BoxAnswer::Ok;
}

}  // namespace velmo::engine::qtui
