/*
 * Maps each Picture to an SVG resource and draws it. PictureIcon wraps the path in SvgIconEngine,
 * which renders afresh for each size, mode and pixel ratio asked for. ClickablePicture fits the
 * SVG into its own rectangle and emits clicked after a left press and release inside it. Each
 * paint builds a new QSvgRenderer, so the file is loaded again every time.
 */
#include "engine/ui/qt/pictures.h"

#include <QIconEngine>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace velmo::engine::qtui {
namespace {

// Renders an SVG file for every size and mode an icon is asked for.
class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(QString path) : path_(std::move(path)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QSvgRenderer renderer(path_);
    painter->save();
    // A disabled icon is drawn at 40% opacity instead of as a greyed pixmap.
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    renderer.render(painter, QRectF(rect));
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The image is sized in device pixels. For example, 32x32 at scale 2 gives a 64x64 image,
    // which the ratio set below lays out as 32x32.
    const QSize pixels = size * scale;
    // A 1x1 image stands in for an empty size so the painter always has a valid target.
    QImage image(pixels.isEmpty() ? QSize(1, 1) : pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The painter is scoped so it finishes before the image is converted.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      paint(&painter, image.rect(), mode, state);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(scale);
    return result;
  }

  // The vector source scales to any size, so the requested size is always returned.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new SvgIconEngine(path_); }
  QString key() const override { return QStringLiteral("velmora-svg"); }

 private:
  QString path_;
};

}  // namespace

QString PicturePath(Picture picture) {
  switch (picture) {
    case Picture::Logo: return QStringLiteral(":/velmora/logo.svg");
    case Picture::Accept: return QStringLiteral(":/velmora/tick.svg");
    case Picture::Cancel: return QStringLiteral(":/velmora/cross.svg");
    case Picture::Pause: return QStringLiteral(":/velmora/pause.svg");
    case Picture::Hide: return QStringLiteral(":/velmora/down.svg");
    case Picture::Resume: return QStringLiteral(":/velmora/play.svg");
    case Picture::CancelGrey: return QStringLiteral(":/velmora/cross_grey.svg");
    case Picture::PauseGrey: return QStringLiteral(":/velmora/pause_grey.svg");
    case Picture::Configure: return QStringLiteral(":/velmora/tools.svg");
    case Picture::Program: return QStringLiteral(":/velmora/program.svg");
  }
  // Reached only for a value outside the enumerators, which gets an empty path.
  return {};
}

QIcon PictureIcon(Picture picture) { return QIcon(new SvgIconEngine(PicturePath(picture))); }

ClickablePicture::ClickablePicture(Picture picture, QWidget* parent)
    : QWidget(parent), path_(PicturePath(picture)) {
  setCursor(Qt::PointingHandCursor);
}

void ClickablePicture::paintEvent(QPaintEvent*) {
  QSvgRenderer renderer(path_);
  QSizeF size = renderer.defaultSize();
  // An SVG that failed to load reports an empty size, and 1x1 gives scale a ratio to keep.
  if (size.isEmpty()) size = QSizeF(1, 1);
  // For example, a 100x50 SVG in an 80x80 control becomes 80x40, placed at y = 20.
  size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                      size);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, target);
}

void ClickablePicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the left press to have begun here and the release to land inside the control.
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  // The flag is cleared on every release, so a release outside the control cancels the press.
  pressed_ = false;
  if (click) emit clicked();
}

}  // namespace velmo::engine::qtui
