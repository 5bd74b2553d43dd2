// A picture drawn from an SVG file, as large as fits with its proportions kept, centred.
#pragma once

#include <QString>
#include <QWidget>

namespace velmo::programs {

class SvgPicture : public QWidget {
 public:
  SvgPicture(const QString& path, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
};

}  // namespace velmo::programs
