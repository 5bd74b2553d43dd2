// Shortening a path from the left so that it fits a width in pixels: the path is kept whole
// when it fits; otherwise characters are dropped from the front until the rest fits the width
// less that of "...", and "..." is put in front.
#pragma once

#include <QFontMetrics>
#include <QString>

namespace velmo::engine::qtui {

QString ShortenPathFromLeft(const QFontMetrics& metrics, const QString& path, int maxWidth);

// The caption of the current-file group box: " Current file: " + the shortened path + " ".
QString CurrentFileCaption(const QFontMetrics& metrics, const QString& path, int maxWidth);

inline constexpr int kCurrentFileMaxWidth = 180;

}  // namespace velmo::engine::qtui
