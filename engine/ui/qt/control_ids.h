// Control identifiers of the engine's windows. Every control carries its number in the
// "controlId" property, so the hint table, the tests and the screenshots find it by number.
#pragma once

#include <QWidget>

namespace velmo::engine::qtui {

namespace ids {
// Start panel.
inline constexpr int kStartLogo = 1000;
inline constexpr int kStartText = 1001;
inline constexpr int kHintLine = 1002;
// Settings page.
inline constexpr int kRadioLow = 1003;
inline constexpr int kRadioNormal = 1004;
inline constexpr int kRadioHigh = 1005;
inline constexpr int kRadioCustom = 1006;
inline constexpr int kSlider = 1007;
inline constexpr int kConfigure = 1008;
inline constexpr int kAccept = 1009;
inline constexpr int kCancelSettings = 1010;
inline constexpr int kQualityGroup = 1011;
inline constexpr int kBitrateGroup = 1012;
inline constexpr int kSettingsLogo = 1013;
inline constexpr int kFilterLink = 1024;
// Progress page.
inline constexpr int kFileBar = 1015;
inline constexpr int kTotalBar = 1016;
inline constexpr int kCancelBatch = 1017;
inline constexpr int kPause = 1018;
inline constexpr int kHide = 1019;
inline constexpr int kCurrentFileGroup = 1020;
inline constexpr int kTotalGroup = 1021;
inline constexpr int kProgressLogo = 1022;
// Filter box.
inline constexpr int kFormatList = 201;
inline constexpr int kFileList = 202;
inline constexpr int kSizeGrip = 204;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
}  // namespace ids

inline void SetControlId(QWidget* widget, int id) {
  widget->setProperty("controlId", id);
  widget->setObjectName(QStringLiteral("id%1").arg(id));
}

inline int ControlId(const QWidget* widget) {
  const QVariant v = widget->property("controlId");
  return v.isValid() ? v.toInt() : 0;
}

// The control with this number among the descendants of `page`, or nullptr.
inline QWidget* FindControl(const QWidget* page, int id) {
  return page->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

template <typename T>
T* FindControlAs(const QWidget* page, int id) {
  return qobject_cast<T*>(FindControl(page, id));
}

}  // namespace velmo::engine::qtui
