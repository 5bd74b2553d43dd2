#include "engine/ui/qt/desktop_look.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>
#include <cmath>

namespace velmo::engine::qtui {
namespace {

double Linear(double channel) {
  return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
         0.0722 * Linear(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette WithReadableDisabledText(QPalette palette) {
  struct Pair {
    QPalette::ColorRole text;
    QPalette::ColorRole background;
  };
  static constexpr Pair kPairs[] = {{QPalette::WindowText, QPalette::Window},
                                    {QPalette::Text, QPalette::Base},
                                    {QPalette::ButtonText, QPalette::Button}};
  for (const auto& pair : kPairs) {
    const QColor background = palette.color(QPalette::Disabled, pair.background);
    const QColor enabled = palette.color(QPalette::Active, pair.text);
    QColor disabled = palette.color(QPalette::Disabled, pair.text);
    // Still lighter (or darker) than the enabled text, so disabled controls look disabled.
    for (int step = 1; step <= 10 && ContrastRatio(disabled, background) < kDisabledTextContrast;
         ++step) {
      disabled = Mix(palette.color(QPalette::Disabled, pair.text), enabled, step / 10.0);
    }
    palette.setColor(QPalette::Disabled, pair.text, disabled);
  }
  return palette;
}

void UseReadableDisabledText(QWidget* window) {
  window->setPalette(WithReadableDisabledText(window->palette()));
}

void PutCaptionsOnFrames(QWidget* window) {
  // The frame line runs through the middle of the caption's line; the caption's background
  // hides the line behind its text. Only the group boxes get this style sheet, every other
  // control keeps the desktop style untouched.
  for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
    const QFontMetrics metrics(group->font());
    // A style sheet takes the application's palette for the caption, so the readable disabled
    // colour is named here.
    const QColor disabled =
        WithReadableDisabledText(group->palette()).color(QPalette::Disabled, QPalette::WindowText);
    group->setStyleSheet(
        QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: %1px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: %2px; padding: 0px; background-color: palette(window); }"
            "QGroupBox::title:disabled { color: %3; }")
            .arg(metrics.height() / 2)
            .arg(metrics.averageCharWidth())
            .arg(disabled.name()));
  }
}

void DrawFocusRing(QWidget* widget, QPainter& painter, const QRect& area) {
  QStyleOptionFocusRect option;
  option.initFrom(widget);
  option.rect = area;
  option.backgroundColor = widget->palette().color(widget->backgroundRole());
  widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
}

}  // namespace velmo::engine::qtui
