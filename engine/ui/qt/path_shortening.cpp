/*
 * Fits paths into a pixel width by dropping leading characters and prefixing "...", and builds the
 * current-file caption from the result.
 */
#include "engine/ui/qt/path_shortening.h"

namespace velmo::engine::qtui {

QString ShortenPathFromLeft(const QFontMetrics& metrics, const QString& path, int maxWidth) {
  if (metrics.horizontalAdvance(path) <= maxWidth) return path;
  const QString dots = QStringLiteral("...");
  const int room = maxWidth - metrics.horizontalAdvance(dots);
  qsizetype start = 0;
  // The remainder is re-measured after each dropped character. If maxWidth is narrower than "..."
  // itself, room is negative and the result is "..." alone.
  while (start < path.size() && metrics.horizontalAdvance(path.mid(start)) > room) {
    ++start;
    // Never split a surrogate pair: a lone half would draw as a replacement character.
    if (start < path.size() && path.at(start).isLowSurrogate()) ++start;
  }
  return dots + path.mid(start);
}

QString CurrentFileCaption(const QFontMetrics& metrics, const QString& path, int maxWidth) {
  return QStringLiteral(" Current file: ") + ShortenPathFromLeft(metrics, path, maxWidth) +
         QStringLiteral(" ");
}

}  // namespace velmo::engine::qtui
