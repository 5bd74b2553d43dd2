/*
 * Composes the tour's pages with QPainter. Each page starts from Desktop's gradient and bottom
 * caption band, then either shows a window render fitted into the work area or draws a file
 * manager and context menus by hand. MenuSize and MenuRowTop are shared by DrawMenu and MenuPage,
 * so the submenu can be lined up with the row of its entry. WriteIntroPictures builds the six
 * pages in order, then saves each as pageN.png and counts the files it managed to write.
 */
#include "intro_pictures.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/format_table.h"
#include "engine/ui/qt/pictures.h"
#include "shellext/targets.h"

namespace velmo::tools {
namespace {

// Height of the caption band; WorkArea and MenuPage keep their drawing above it.
constexpr int kCaptionHeight = 34;
// Height of each menu entry; kMenuSeparator is the extra gap added above an entry that has
// separatorBefore.
constexpr int kMenuRow = 22;
constexpr int kMenuSeparator = 7;
const QColor kSelection(0x35, 0x84, 0xe4);

// Built from the view's length, so the text does not need a terminating null.
QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A desktop-like background with the page's caption in a band along the bottom.
QImage Desktop(const QString& caption) {
  QImage image(kIntroPictureWidth, kIntroPictureHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, kIntroPictureWidth, kIntroPictureHeight);
  sky.setColorAt(0, QColor(0x2a, 0x4d, 0x7a));
  sky.setColorAt(1, QColor(0x1b, 0x2a, 0x45));
  painter.fillRect(image.rect(), sky);
  // The band covers the bottom 34 pixels, darkened by black at alpha 150 over the gradient.
  const QRect band(0, kIntroPictureHeight - kCaptionHeight, kIntroPictureWidth, kCaptionHeight);
  painter.fillRect(band, QColor(0, 0, 0, 150));
  QFont font = QApplication::font();
  font.setPixelSize(13);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Word wrap lets a long caption take a second line inside the band, with 10 pixels kept free on
  // each side.
  painter.drawText(band.adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextWordWrap, caption);
  return image;
}

// Leaves 12 pixels on the left and right and 10 at the top, and ends 10 pixels above the caption
// band: QRect(12, 10, 456, 246).
QRect WorkArea() { return QRect(12, 10, kIntroPictureWidth - 24, kIntroPictureHeight - kCaptionHeight - 20); }

void Shadow(QPainter& painter, const QRect& rect) {
  // Four copies, each offset one more pixel down and right, overlap so the shadow is darkest near
  // the edge; callers draw it before the thing it shadows.
  for (int i = 1; i <= 4; ++i) {
    painter.fillRect(rect.translated(i, i), QColor(0, 0, 0, 40));
  }
}

// Draws a window render as large as fits in `area`, never enlarged, keeping its proportions.
QRect DrawWindow(QPainter& painter, const QImage& window, const QRect& area) {
  QSize size = window.size();
  // Only a render larger than the area in either direction is scaled: a 600x400 render in a
  // 456x246 area becomes 369x246, while a smaller one stays at its own size.
  if (size.width() > area.width() || size.height() > area.height()) {
    size.scale(area.size(), Qt::KeepAspectRatio);
  }
  QRect target(QPoint(0, 0), size);
  target.moveCenter(area.center());
  Shadow(painter, target);
  // The hint stays set on the painter after this returns.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, window);
  return target;
}

void DrawFolder(QPainter& painter, const QRect& r) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xc8, 0x8a, 0x2a));
  // The tab covers the left half and top third of the icon; the body starts one sixth down and
  // reaches the bottom.
  painter.drawRoundedRect(QRect(r.left(), r.top(), r.width() / 2, r.height() / 3), 2, 2);
  painter.setBrush(QColor(0xf0, 0xb0, 0x40));
  painter.drawRoundedRect(QRect(r.left(), r.top() + r.height() / 6, r.width(), r.height() * 5 / 6), 3, 3);
}

void DrawAudioFile(QPainter& painter, const QRect& r, const QString& label) {
  // The top-right corner is cut off diagonally by a third of the width.
  const int fold = r.width() / 3;
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
  painter.setBrush(Qt::white);
  painter.drawPath(page);
  // The coloured strip is 10 pixels high and starts 13 pixels above the bottom; the label is drawn
  // centred in the same strip.
  painter.fillRect(QRect(r.left() + 3, r.bottom() - 13, r.width() - 6, 10), QColor(0x62, 0x3c, 0xb0));
  QFont font = painter.font();
  font.setPixelSize(7);
  font.setBold(true);
  // The font and white pen are restored afterwards; the pen and brush set above are left on the
  // painter.
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(r.left() + 3, r.bottom() - 13, r.width() - 6, 10), Qt::AlignCenter, label);
  painter.restore();
}

// folder picks the folder icon over a file icon; selected adds a tinted cell and a highlighted
// name.
struct FileItem {
  QString name;
  bool folder;
  bool selected;
};

// A file-manager window with a side bar and a grid of items; returns the items' rectangles.
std::vector<QRect> DrawFileManager(QPainter& painter, const QRect& frame, const QString& place,
                                   const std::vector<FileItem>& items) {
  // The shadow goes first so the window's fill covers all of it but the offset edge.
  Shadow(painter, frame);
  painter.fillRect(frame, QColor(0xfa, 0xfa, 0xfa));
  const QRect header(frame.left(), frame.top(), frame.width(), 28);
  painter.fillRect(header, QColor(0xeb, 0xeb, 0xeb));
  painter.setPen(QColor(0xd0, 0xd0, 0xd0));
  painter.drawLine(header.bottomLeft(), header.bottomRight());
  QFont font = QApplication::font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x30, 0x30, 0x30));
  painter.drawText(header, Qt::AlignCenter, QStringLiteral("Files \u2014 ") + place);
  painter.drawText(header.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u2715"));

  // The side bar is 96 pixels wide and runs from just below the header to the frame's bottom.
  const QRect side(frame.left(), header.bottom() + 1, 96, frame.bottom() - header.bottom());
  painter.fillRect(side, QColor(0xf0, 0xf0, 0xf0));
  font.setBold(false);
  painter.setFont(font);
  const QStringList places = {QStringLiteral("Home"), QStringLiteral("Music"), QStringLiteral("Documents"),
                              QStringLiteral("Downloads"), QStringLiteral("Computer")};
  int y = side.top() + 8;
  for (const QString& name : places) {
    const QRect row(side.left() + 4, y, side.width() - 8, 20);
    // Only the place whose name matches `place` is highlighted; a name not in the list highlights
    // none.
    if (name == place) {
      painter.setBrush(QColor(0xdc, 0xdc, 0xdc));
      painter.setPen(Qt::NoPen);
      painter.drawRoundedRect(row, 4, 4);
    }
    DrawFolder(painter, QRect(row.left() + 6, row.top() + 5, 12, 10));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawText(row.adjusted(24, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
    y += 22;
  }

  std::vector<QRect> cells;
  const int cellW = 84;
  const int cellH = 70;
  const int left = side.right() + 12;
  // Columns of 84 pixels that fit right of the side bar, at least one: the standard frame gives
  // (437 - 125) / 84 = 3.
  const int columns = std::max(1, (frame.right() - left) / cellW);
  font.setPixelSize(10);
  painter.setFont(font);
  for (size_t i = 0; i < items.size(); ++i) {
    const int col = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    // Each cell is 78x64 in an 84x70 step, leaving 6-pixel gaps.
    const QRect cell(left + col * cellW, header.bottom() + 10 + row * cellH, cellW - 6, cellH - 6);
    const FileItem& item = items[i];
    if (item.selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(kSelection.red(), kSelection.green(), kSelection.blue(), 60));
      painter.drawRoundedRect(cell, 5, 5);
    }
    const QRect icon(cell.center().x() - 16, cell.top() + 5, 32, 34);
    if (item.folder) {
      DrawFolder(painter, icon.adjusted(-2, 4, 2, 0));
    } else {
      // The icon's label is the text after the last dot, upper-cased: "01 Morning.wav" shows
      // "WAV".
      DrawAudioFile(painter, icon.adjusted(4, 0, -4, 0), item.name.section(QLatin1Char('.'), -1).toUpper());
    }
    const QRect label(cell.left() + 2, icon.bottom() + 3, cell.width() - 4, 22);
    if (item.selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kSelection);
      // Measured with the same flags as the drawText below, so the highlight covers the wrapped
      // lines exactly.
      const QRect used = QFontMetrics(font).boundingRect(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                                         item.name);
      painter.drawRoundedRect(used.adjusted(-3, 0, 3, 1), 3, 3);
      painter.setPen(Qt::white);
    } else {
      painter.setPen(QColor(0x30, 0x30, 0x30));
    }
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, item.name);
    cells.push_back(cell);
  }
  return cells;
}

// submenu adds an arrow on the right; separatorBefore adds a line and kMenuSeparator of space
// above the entry.
struct MenuEntry {
  QString text;
  bool submenu = false;
  bool separatorBefore = false;
};

// Shared by MenuSize and DrawMenu, so the text that is measured is the text that is drawn.
QFont MenuFont() {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  return font;
}

// Width is the widest text plus 48; height is 4 pixels of padding at top and bottom plus each row
// and separator: the context menu gives 8 + 5*22 + 3*7 = 139.
QSize MenuSize(const std::vector<MenuEntry>& entries) {
  const QFontMetrics metrics(MenuFont());
  int width = 0;
  int height = 8;
  for (const MenuEntry& entry : entries) {
    width = std::max(width, metrics.horizontalAdvance(entry.text));
    height += kMenuRow + (entry.separatorBefore ? kMenuSeparator : 0);
  }
  return QSize(width + 48, height);
}

// Where the entry `index` starts, measured from the menu's top.
int MenuRowTop(const std::vector<MenuEntry>& entries, size_t index) {
  // Counts the 4-pixel top padding, the rows before `index`, and the separators up to and
  // including it: for entry 3 of the context menu, 4 + 7 + 22 + 22 + 22 + 7 = 84.
  int y = 4;
  for (size_t i = 0; i <= index && i < entries.size(); ++i) {
    if (entries[i].separatorBefore) y += kMenuSeparator;
    if (i < index) y += kMenuRow;
  }
  return y;
}

// A context menu at `topLeft`; the entry `highlighted` (or none: -1) is drawn selected.
QRect DrawMenu(QPainter& painter, QPoint topLeft, const std::vector<MenuEntry>& entries, int highlighted) {
  const QRect menu(topLeft, MenuSize(entries));
  Shadow(painter, menu);
  painter.setPen(QColor(0xc0, 0xc0, 0xc0));
  painter.setBrush(Qt::white);
  // Shrunk by a pixel so the one-pixel outline stays inside the menu's rectangle.
  painter.drawRoundedRect(menu.adjusted(0, 0, -1, -1), 5, 5);
  painter.setFont(MenuFont());
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    const int y = menu.top() + MenuRowTop(entries, i);
    if (entry.separatorBefore) {
      painter.setPen(QColor(0xdd, 0xdd, 0xdd));
      // The line sits in the middle of the separator gap, 4 pixels above the row.
      painter.drawLine(menu.left() + 6, y - kMenuSeparator / 2 - 1, menu.right() - 6, y - kMenuSeparator / 2 - 1);
    }
    const QRect row(menu.left() + 4, y, menu.width() - 8, kMenuRow);
    // With highlighted at -1 no index matches, so no entry is lit.
    const bool lit = static_cast<int>(i) == highlighted;
    if (lit) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(kSelection);
      painter.drawRoundedRect(row, 4, 4);
    }
    painter.setPen(lit ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20));
    painter.drawText(row.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, entry.text);
    if (entry.submenu) {
      painter.drawText(row.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u25b8"));
    }
  }
  return menu;
}

std::vector<FileItem> HomeItems() {
  return {{QStringLiteral("Desktop"), true, false}, {QStringLiteral("Documents"), true, false},
          {QStringLiteral("Music"), true, false},   {QStringLiteral("Pictures"), true, false},
          {QStringLiteral("Downloads"), true, false}};
}

// `selected` marks the folder and the WAV and OGG files together; the MP3 and text file never are.
std::vector<FileItem> MusicItems(bool selected) {
  return {{QStringLiteral("Live recordings"), true, selected},
          {QStringLiteral("01 Morning.wav"), false, selected},
          {QStringLiteral("02 Evening.mp3"), false, false},
          {QStringLiteral("03 Night.ogg"), false, selected},
          {QStringLiteral("notes.txt"), false, false}};
}

// Ends at y = 243, well above the caption band.
QRect FileManagerFrame() { return QRect(18, 12, 420, 232); }

QImage WelcomePage(const IntroWindowShots& shots) {
  QImage image = Desktop(QStringLiteral("Six pictures that show how to convert your audio files"));
  QPainter painter(&image);
  const QRect area = WorkArea();
  // A 44-pixel title strip holds the program icon, the name on its upper half and the subtitle
  // below; the window render starts 50 pixels down.
  const QRect title(area.left(), area.top(), area.width(), 44);
  engine::qtui::PictureIcon(engine::qtui::Picture::Program).paint(&painter, QRect(title.left() + 4, title.top() + 4, 36, 36));
  QFont font = QApplication::font();
  font.setPixelSize(18);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(title.adjusted(50, 0, 0, -20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora Audio Converter"));
  font.setPixelSize(12);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(title.adjusted(50, 24, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quick Introduction"));
  DrawWindow(painter, shots.startPanel, area.adjusted(0, 50, 0, 0));
  return image;
}

QImage OpenFileManagerPage() {
  QImage image = Desktop(QStringLiteral("Open your file manager (double-click Home or a folder)"));
  QPainter painter(&image);
  DrawFileManager(painter, FileManagerFrame(), QStringLiteral("Home"), HomeItems());
  return image;
}

QImage SelectPage() {
  QImage image = Desktop(QStringLiteral("Select a disk, folders or files (folders are searched)"));
  QPainter painter(&image);
  DrawFileManager(painter, FileManagerFrame(), QStringLiteral("Music"), MusicItems(true));
  return image;
}

QImage MenuPage() {
  QImage image = Desktop(QStringLiteral("Right-click and pick the format to convert to"));
  QPainter painter(&image);
  // Narrowed by 50 pixels to leave room for the menus; cells[1] is "01 Morning.wav", where the
  // context menu opens.
  const std::vector<QRect> cells =
      DrawFileManager(painter, FileManagerFrame().adjusted(0, 0, -50, 0), QStringLiteral("Music"), MusicItems(true));
  const std::vector<MenuEntry> context = {{QStringLiteral("Open")},
                                          {QStringLiteral("Copy"), false, true},
                                          {QStringLiteral("Rename")},
                                          {Latin1(shellext::kSubmenuText), true, true},
                                          {QStringLiteral("Properties"), false, true}};
  // Index of the converter's submenu entry in `context`.
  const size_t submenuRow = 3;
  const QRect menu = DrawMenu(painter, cells[1].center() + QPoint(-10, 6), context, static_cast<int>(submenuRow));
  std::vector<MenuEntry> formats;
  for (const FormatFacts& row : kFormats) formats.push_back({Latin1(row.menuText)});
  // The submenu opens beside its entry, on the side where it fits, and moves up rather than
  // run below the picture, as desktop menus do.
  const QSize size = MenuSize(formats);
  const int right = kIntroPictureWidth - 8;
  // The submenu opens to the right, overlapping the menu by 4 pixels, when it ends by x = 472;
  // otherwise it opens to the left with the same overlap.
  const int left = menu.right() - 4 + size.width() <= right ? menu.right() - 4 : menu.left() - size.width() + 4;
  const int bottom = kIntroPictureHeight - kCaptionHeight - 6;
  // It starts 4 pixels above its entry's row, but moves up when needed so its bottom stays at y =
  // 260, 6 pixels above the caption band.
  const int top = std::min(menu.top() + MenuRowTop(context, submenuRow) - 4, bottom - size.height());
  // Lights the format row at index kFormatFlac - 1.
  DrawMenu(painter, QPoint(left, top), formats, static_cast<int>(kFormatFlac) - 1);
  return image;
}

QImage WindowPage(const QImage& window, const QString& caption) {
  QImage image = Desktop(caption);
  QPainter painter(&image);
  DrawWindow(painter, window, WorkArea());
  return image;
}

}  // namespace

// All six pages are drawn before any is saved; a failed save is reported on stderr and not
// counted, and main's --intro run succeeds only if all six are written.
int WriteIntroPictures(const QString& outDir, const IntroWindowShots& shots) {
  const QImage pages[] = {
      WelcomePage(shots),
      OpenFileManagerPage(),
      SelectPage(),
      MenuPage(),
      WindowPage(shots.settingsPage, QStringLiteral("Choose the quality, then press the green tick")),
      WindowPage(shots.progressPage, QStringLiteral("Watch the progress: pause, cancel or hide the window")),
  };
  int written = 0;
  for (int i = 0; i < static_cast<int>(std::size(pages)); ++i) {
    const QString path = QDir(outDir).filePath(QStringLiteral("page%1.png").arg(i + 1));
    // RGB32 drops the alpha channel; every page is fully painted by Desktop, so nothing shows
    // through.
    if (pages[i].convertToFormat(QImage::Format_RGB32).save(path)) {
      std::printf("%s\n", qPrintable(path));
      ++written;
    } else {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
  }
  return written;
}

}  // namespace velmo::tools
