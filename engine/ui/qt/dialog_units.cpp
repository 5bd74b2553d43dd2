/*
 * Turns dialog units into pixels from one font's metrics, measured once at construction; every
 * conversion rounds to the nearest pixel.
 */
#include "engine/ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>

namespace velmo::engine::qtui {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // A 364-pixel alphabet gives 364/26 = 14, then (14+1)/2 = 7. max keeps both at least 1.
  charWidth_ = std::max(1, (letters / 26 + 1) / 2);
  charHeight_ = std::max(1, metrics.height());
}

int DialogUnits::X(int du) const { return (du * charWidth_ + 2) / 4; }
int DialogUnits::Y(int du) const { return (du * charHeight_ + 4) / 8; }

// Both corners are converted and subtracted, so rectangles that touch in dialog units also touch
// in pixels.
QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  const int left = X(x);
  const int top = Y(y);
  return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

int DialogUnits::ScaleX(int px) const { return (px * charWidth_ + 3) / 6; }
int DialogUnits::ScaleY(int px) const { return (px * charHeight_ + 6) / 13; }

QFont ConverterDialogFont() { return QGuiApplication::font(); }
QFont SmallDialogFont() { return QGuiApplication::font(); }

}  // namespace velmo::engine::qtui
