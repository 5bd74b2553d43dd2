// Dialog units turned into pixels from a font, as the dialog manager of the original platform
// does: the average character width is the width of the 52 letters divided by 26, rounded
// half up and halved; the character height is the font's line height. x px = du * width / 4,
// y px = du * height / 8.
#pragma once

#include <QFont>
#include <QRect>

namespace velmo::engine::qtui {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  // Pixel lengths laid out for an 8-point dialog font at 96 dots per inch (6 by 13 pixels per
  // character) scaled to this font, for windows whose layout is given in such pixels.
  int ScaleX(int px) const;
  int ScaleY(int px) const;

  int averageCharWidth() const { return charWidth_; }
  int charHeight() const { return charHeight_; }

 private:
  int charWidth_;
  int charHeight_;
};

// The font of the converter window's pages: the desktop's own font and size, so the windows
// read like the rest of the desktop; the dialog units follow it, so the proportions stay.
QFont ConverterDialogFont();
// The font of the filter box and the search wait window: the desktop's font as well.
QFont SmallDialogFont();

}  // namespace velmo::engine::qtui
