// The progress page's icon in the notification area. The page talks to this small interface so
// that tests can watch the tip without a desktop tray, and so that a desktop without a tray
// gets no icon at all (the page then minimises instead of hiding).
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace velmo::engine::qtui {

class NotificationIcon {
 public:
  virtual ~NotificationIcon() = default;
  virtual void SetTip(const QString& tip) = 0;
  virtual QString tip() const = 0;
  // Where the icon sits on the screen (empty when unknown).
  virtual QRect geometry() const { return {}; }
};

// Makes an icon showing `tip`; `onLeftClick` runs on a left click on it. nullptr when the
// desktop has no notification area.
using NotificationIconFactory = std::function<std::unique_ptr<NotificationIcon>(
    QWidget* owner, const QString& tip, std::function<void()> onLeftClick)>;

std::unique_ptr<NotificationIcon> MakeNotificationIcon(QWidget* owner, const QString& tip,
                                                       std::function<void()> onLeftClick);

// Replaces the desktop's notification area (tests); an empty function restores it.
void SetNotificationIconFactory(NotificationIconFactory factory);

}  // namespace velmo::engine::qtui
