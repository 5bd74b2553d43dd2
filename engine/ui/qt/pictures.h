// The pictures of the engine's windows, drawn from our own SVG files at whatever size and
// scale they are shown, so they stay crisp on every screen.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace velmo::engine::qtui {

enum class Picture {
  Logo,        // bitmap 132
  Accept,      // bitmap 202, green tick
  Cancel,      // bitmap 203, red cross
  Pause,       // bitmap 205, green pause bars
  Hide,        // bitmap 204, blue down triangle
  Resume,      // bitmap 207, green play triangle
  CancelGrey,  // bitmap 208, grey cross
  PauseGrey,   // bitmap 209, grey pause bars
  Configure,   // bitmap 210, tools
  Program,     // icon 128
};

QString PicturePath(Picture picture);
QIcon PictureIcon(Picture picture);

// A picture that notifies clicks (the logo of every page). It draws the picture as large as
// fits, keeping its proportions, centred in the control.
class ClickablePicture : public QWidget {
  Q_OBJECT
 public:
  ClickablePicture(Picture picture, QWidget* parent);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString path_;
  bool pressed_ = false;
};

}  // namespace velmo::engine::qtui
