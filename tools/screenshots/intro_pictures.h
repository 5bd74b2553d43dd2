// The six pictures of the tour "Quick Introduction", composed at 480x300 from renders of the
// real windows and a drawn file manager with the converter's context menu.
#pragma once

#include <QImage>
#include <QString>

namespace velmo::tools {

// Renders of the windows the tour shows, each with its caption bar.
struct IntroWindowShots {
  QImage startPanel;
  QImage settingsPage;
  QImage progressPage;
};

inline constexpr int kIntroPictureWidth = 480;
inline constexpr int kIntroPictureHeight = 300;

// Writes page1.png .. page6.png into outDir. Returns how many were written.
int WriteIntroPictures(const QString& outDir, const IntroWindowShots& shots);

}  // namespace velmo::tools
