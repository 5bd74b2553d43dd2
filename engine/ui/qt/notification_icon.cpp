/*
 * Creates the notification-area icon. An installed factory takes priority. Otherwise, when the
 * desktop has a tray, a TrayIcon wraps a QSystemTrayIcon that is shown on construction and hidden
 * on destruction. The factory lives in a function-local static that SetNotificationIconFactory
 * overwrites without locking.
 */
#include "engine/ui/qt/notification_icon.h"

#include <QSystemTrayIcon>

#include "engine/ui/qt/pictures.h"

namespace velmo::engine::qtui {
namespace {

class TrayIcon : public NotificationIcon {
 public:
  TrayIcon(QWidget* owner, const QString& tip, std::function<void()> onLeftClick)
      : icon_(PictureIcon(Picture::Program), owner) {
    icon_.setToolTip(tip);
    // Only a left click brings the page back; every other click is ignored.
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [callback = std::move(onLeftClick)](QSystemTrayIcon::ActivationReason why) {
                       // Trigger is the reason reported for a plain primary click. A null callback
                       // is tolerated.
                       if (why == QSystemTrayIcon::Trigger && callback) callback();
                     });
    icon_.show();
  }
  // The icon leaves the tray as soon as its owner drops the pointer.
  ~TrayIcon() override { icon_.hide(); }

  void SetTip(const QString& tip) override { icon_.setToolTip(tip); }
  QString tip() const override { return icon_.toolTip(); }
  QRect geometry() const override { return icon_.geometry(); }

 private:
  QSystemTrayIcon icon_;
};

NotificationIconFactory& Factory() {
  static NotificationIconFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<NotificationIcon> MakeNotificationIcon(QWidget* owner, const QString& tip,
                                                       std::function<void()> onLeftClick) {
  // An empty std::function tests false, so clearing the factory falls back to the real tray.
  if (Factory()) return Factory()(owner, tip, std::move(onLeftClick));
  // The caller gets nullptr and must handle having no icon.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::make_unique<TrayIcon>(owner, tip, std::move(onLeftClick));
}

void SetNotificationIconFactory(NotificationIconFactory factory) {
  Factory() = std::move(factory);
}

}  // namespace velmo::engine::qtui
