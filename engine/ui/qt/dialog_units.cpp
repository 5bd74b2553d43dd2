#include "engine/ui/qt/dialog_units.h"

#include <QFontMetrics>

namespace velmo::engine::qtui {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  charWidth_ = std::max(1, (letters / 26 + 1) / 2);
  charHeight_ = std::max(1, metrics.height());
}

int DialogUnits::X(int du) const { return (du * charWidth_ + 2) / 4; }
int DialogUnits::Y(int du) const { return (du * charHeight_ + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  const int left = X(x);
  const int top = Y(y);
  return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

int DialogUnits::ScaleX(int px) const { return (px * charWidth_ + 3) / 6; }
int DialogUnits::ScaleY(int px) const { return (px * charHeight_ + 6) / 13; }

namespace {
QFont EightPointFont(const char* family, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(family));
  font.setStyleHint(hint);
  font.setPointSize(8);
  return font;
}
}  // namespace

QFont ConverterDialogFont() { return EightPointFont("Arial", QFont::SansSerif); }
QFont SmallDialogFont() { return EightPointFont("MS Sans Serif", QFont::SansSerif); }

}  // namespace velmo::engine::qtui
