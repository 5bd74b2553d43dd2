/*
 * Paints an SVG file scaled to fit the widget with its proportions kept and centred, loading the
 * file again on every paint.
 */
#include "shutdown/svg_picture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace velmo::programs {

SvgPicture::SvgPicture(const QString& path, QWidget* parent) : QWidget(parent), path_(path) {}

void SvgPicture::paintEvent(QPaintEvent*) {
  QSvgRenderer renderer(path_);
  if (!renderer.isValid()) return;
  QSizeF size = renderer.defaultSize();
  // For example, a 100×50 picture in a 69×64 widget becomes 69×34.5 and is placed 14.75 from the
  // top.
  size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
  const QRectF target((width() - size.width()) / 2.0, (height() - size.height()) / 2.0,
                      size.width(), size.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, target);
}

}  // namespace velmo::programs
