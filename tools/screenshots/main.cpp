// Renders the engine's windows to PNG files: velmo-screenshots OUTDIR.
// With --intro, writes instead the six pictures of the tour, composed from the same renders:
// velmo-screenshots --intro OUTDIR.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, and reads no personal
// settings (a throw-away user hive unless VELMO_USER_HIVE is set), so every run draws the same
// pictures. The caption bar, which the window manager would draw, is drawn here above each
// window so that the captions can be checked too.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/format_table.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/filter_box.h"
#include "engine/ui/qt/hint_line.h"
#include "engine/ui/qt/message_boxes.h"
#include "engine/ui/qt/pictures.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/quality_page.h"
#include "engine/ui/qt/report_window.h"
#include "engine/ui/qt/search_window.h"
#include "engine/ui/qt/start_panel.h"
#include "intro_pictures.h"
#include "scripted_batch.h"

using namespace velmo;
using namespace velmo::engine;
using namespace velmo::engine::qtui;

namespace {

QString g_outDir;
int g_written = 0;

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The window's picture under a caption bar like a desktop's, with a thin border.
QImage WithCaption(QWidget* window, bool frameless) {
  Settle();
  const QPixmap content = window->grab();
  if (frameless) return content.toImage();
  const qreal ratio = content.devicePixelRatio();
  const int width = qRound(content.width() / ratio);
  const int height = qRound(content.height() / ratio);
  const int bar = 24;
  QImage image(QSize(width + 2, height + bar + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(0x3c, 0x3f, 0x44));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QIcon icon = window->windowIcon();
  int textLeft = 8;
  if (!icon.isNull()) {
    icon.paint(&painter, QRect(6, (bar - 16) / 2, 16, 16));
    textLeft = 28;
  }
  QFont captionFont = QApplication::font();
  captionFont.setBold(true);
  painter.setFont(captionFont);
  painter.setPen(Qt::white);
  painter.drawText(QRect(textLeft, 0, width - textLeft - 24, bar), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  // The close box.
  painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1.6));
  const QPointF c(width - 12, bar / 2.0);
  painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
  painter.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
  painter.drawPixmap(QPoint(1, bar), content);
  return image;
}

void Save(QWidget* window, const QString& name, bool frameless = false) {
  const QString path = QDir(g_outDir).filePath(name + QStringLiteral(".png"));
  if (WithCaption(window, frameless).save(path)) {
    std::printf("%s\n", qPrintable(path));
    ++g_written;
  } else {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }
}

FilterState SampleFilter() {
  FilterState state;
  const char16_t* paths[] = {u"/home/ana/Music/Live/01 Opening.mp3", u"/home/ana/Music/Live/02 Rain Song.mp3",
                             u"/home/ana/Music/Live/03 Harbour Lights.mp3", u"/home/ana/Music/Demos/take 4.wav",
                             u"/home/ana/Music/Field/dawn chorus.flac"};
  const uint32_t formats[] = {kFormatMp3, kFormatMp3, kFormatMp3, kFormatWav, kFormatFlac};
  for (size_t i = 0; i < std::size(paths); ++i) {
    state.entries.push_back({paths[i], true, formats[i]});
    state.formatsPresent[formats[i]] = true;
    state.formatsTicked[formats[i]] = true;
  }
  state.entries[1].include = false;  // one MP3 left out: its format shows the shaded box
  return state;
}

void ShootStartPanel() {
  CVlmConvDlg1 panel;
  panel.show();
  Save(&panel, QStringLiteral("start_panel"));
}

void ShootSettingsPages() {
  for (const FormatFacts& page : kFormats) {
    const QString name = QString::fromLatin1(page.name.data(), static_cast<qsizetype>(page.name.size()));
    CVlmConvDlg2 dialog(page.code, nullptr, nullptr);
    dialog.show();
    Save(&dialog, QStringLiteral("settings_%1").arg(name));
    if (page.code == kFormatMp3 || page.code == kFormatFlac) {
      FindControlAs<QRadioButton>(&dialog, ids::kRadioCustom)->click();
      auto* slider = FindControlAs<QSlider>(&dialog, ids::kSlider);
      slider->setValue(slider->maximum());
      Save(&dialog, QStringLiteral("settings_%1_custom").arg(name));
    }
    if (page.code == kFormatMp3) {
      // As after the user has moved through the page with Tab: the focus rings show.
      dialog.setAttribute(Qt::WA_KeyboardFocusChange);
      FindControl(&dialog, ids::kSlider)->setFocus(Qt::TabFocusReason);
      Save(&dialog, QStringLiteral("settings_mp3_slider_focus"));
      FindControl(&dialog, ids::kFilterLink)->setFocus(Qt::TabFocusReason);
      Save(&dialog, QStringLiteral("settings_mp3_link_focus"));
    }
  }
}

void ShootFilterBox() {
  FilterState state = SampleFilter();
  QRect rect;
  CVlmConvFilterBox box(state, &rect);
  box.show();
  Save(&box, QStringLiteral("filter_box"));
  box.resize(box.width() + 160, box.height() + 60);
  Save(&box, QStringLiteral("filter_box_larger"));
}

// Shows the progress page in the middle of a batch: `path` being converted, `filePercent` of it
// done and the batch at `totalPosition` of 1000.
void ShowRunning(CVlmConvDlg3& page, const QString& path, uint32_t filePercent, uint32_t totalPosition) {
  page.show();
  Settle();
  page.OnTotalRange(1000);
  page.OnCurrentFile(path);
  page.OnProgress(filePercent, totalPosition);
}

void ShootProgressPage() {
  velmo::tools::IdleBatch batch;
  CVlmConvDlg3 page(batch);
  ShowRunning(page,
              QStringLiteral("/home/ana/Music/Collections/Northern Lights Sessions/Disc 2/07 - The Long Way "
                             "Round (live).flac"),
              63, 420);
  Save(&page, QStringLiteral("progress_running"));

  page.OnCurrentFile(QStringLiteral("/music/short.wav"));
  page.OnProgress(12, 470);
  Save(&page, QStringLiteral("progress_short_path"));

  page.PressPause();
  Save(&page, QStringLiteral("progress_paused"));
  page.PressPause();

  SetMessageBoxHook([](const MessageBoxRequest&) { return BoxAnswer::Yes; });
  page.PressCancel();
  SetMessageBoxHook({});
  Save(&page, QStringLiteral("progress_cancelling"));
}

void ShootProgressHint() {
  velmo::tools::IdleBatch batch;
  CVlmConvDlg3 page(batch);
  ShowRunning(page, QStringLiteral("/home/ana/Music/Live/02 Rain Song.mp3"), 40, 300);
  QWidget* pause = FindControl(&page, ids::kPause);
  page.hints()->PointerMovedTo(pause->geometry().center());
  Save(&page, QStringLiteral("progress_hint"));
}

void ShootSearchWindow() {
  SearchWaitWindow window;
  window.show();
  Save(&window, QStringLiteral("search_window"), true);
}

void ShootBox(const MessageBoxRequest& request, const QString& name) {
  std::unique_ptr<QMessageBox> box(BuildMessageBox(nullptr, request));
  box->show();
  Save(box.get(), name);
}

void ShootReport(const MessageBoxRequest& request, const QString& name) {
  std::unique_ptr<ReportWindow> window(BuildReportWindow(nullptr, request));
  window->show();
  Save(window.get(), name);
}

void ShootMessageBoxes() {
  MessageBoxRequest question;
  question.caption = QStringLiteral("Velmora Audio Converter 3.12");
  question.text = QStringLiteral(
      "The file seems to be already converted to this format. If this is a result \nof a "
      "cancelled batch conversion, it's a good idea to skip files that were already \n"
      "converted.\n");
  question.icon = BoxIcon::Question;
  question.buttons = BoxButtons::YesNo;
  question.yesLabel = QStringLiteral("Skip All");
  question.noLabel = QStringLiteral("Reconvert All");
  ShootBox(question, QStringLiteral("already_converted_question"));

  MessageBoxRequest cancel;
  cancel.caption = QStringLiteral("Velmora Audio Converter");
  cancel.text = QStringLiteral(
      "Do you really want to cancel processing?\n\nNote: all processed files does not return\n"
      "to the previous state.");
  cancel.icon = BoxIcon::Question;
  cancel.buttons = BoxButtons::YesNo;
  cancel.defaultAnswer = BoxAnswer::No;
  ShootBox(cancel, QStringLiteral("cancel_question"));

  MessageBoxRequest report;
  report.caption = QStringLiteral("Velmora Audio Converter");
  report.text = QStringLiteral(
      "Error opening /home/ana/Music/Demos/broken.wav\n/home/ana/Music/Live/04 Encore.mp3: "
      "conversion cancelled.\n");
  report.report = true;
  ShootReport(report, QStringLiteral("end_of_batch_report"));
  for (int line = 1; line <= 80; ++line) {
    report.text += QStringLiteral("Error opening /home/ana/Music/Archive/Tape %1.wav\n").arg(line);
  }
  ShootReport(report, QStringLiteral("end_of_batch_report_long"));

  MessageBoxRequest empty;
  empty.caption = QStringLiteral("Velmora Audio Converter");
  empty.text = QStringLiteral("Cannot find convertable audio files.");
  ShootBox(empty, QStringLiteral("end_of_batch_empty"));

  MessageBoxRequest noFiles;
  noFiles.caption = QStringLiteral("Velmora Audio Converter 3.12");
  noFiles.text = QStringLiteral("No files to convert.");
  noFiles.icon = BoxIcon::Error;
  ShootBox(noFiles, QStringLiteral("no_files_to_convert"));

  MessageBoxRequest options;
  options.caption = QStringLiteral("Error");
  options.text = QStringLiteral(
      "Cannot display options dialog. Converter seems to be incorrectly installed.");
  options.icon = BoxIcon::Error;
  ShootBox(options, QStringLiteral("options_not_startable"));
}

// The windows the tour shows, as a user meets them in a conversion.
int ShootIntro() {
  velmo::tools::IntroWindowShots shots;
  {
    CVlmConvDlg1 panel;
    panel.show();
    shots.startPanel = WithCaption(&panel, false);
  }
  {
    CVlmConvDlg2 dialog(kFormatFlac, nullptr, nullptr);
    dialog.show();
    shots.settingsPage = WithCaption(&dialog, false);
  }
  {
    velmo::tools::IdleBatch batch;
    CVlmConvDlg3 page(batch);
    ShowRunning(page, QStringLiteral("/home/ana/Music/Live recordings/01 Morning.wav"), 58, 410);
    shots.progressPage = WithCaption(&page, false);
  }
  return velmo::tools::WriteIntroPictures(g_outDir, shots);
}

}  // namespace

int main(int argc, char** argv) {
  const bool intro = argc == 3 && std::strcmp(argv[1], "--intro") == 0;
  // One folder, or --intro and a folder; anything else that starts with a dash (--help) is
  // an option we do not have, never a folder to write into.
  if ((argc != 2 && !intro) || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: velmo-screenshots [--intro] OUTDIR\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir hives;
  if (!std::getenv("VELMO_USER_HIVE") && hives.isValid()) {
    setenv("VELMO_USER_HIVE", qPrintable(hives.filePath(QStringLiteral("user.reg"))), 1);
  }
  // Pictures of the windows never open a browser or write the real debug log.
  if (hives.isValid()) {
    setenv("VELMO_OPEN_LOG", qPrintable(hives.filePath(QStringLiteral("opened.log"))), 1);
    setenv("XDG_STATE_HOME", qPrintable(hives.path()), 1);
  }
  QApplication app(argc, argv);
  // The offscreen platform has no desktop theme: the boxes' icons are drawn as Debian's
  // default desktop (GNOME, icon theme Adwaita) shows them, when that theme is installed.
  if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
      QIcon::fromTheme(QStringLiteral("dialog-question")).pixmap(32).isNull()) {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory)) {
      if (!paths.contains(dir)) paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  }
  const char* outDir = argv[argc - 1];
  g_outDir = QString::fromLocal8Bit(outDir);
  if (!QDir().mkpath(g_outDir)) {
    std::fprintf(stderr, "cannot create %s\n", outDir);
    return 1;
  }
  if (intro) return ShootIntro() == 6 ? 0 : 1;
  ShootStartPanel();
  ShootSettingsPages();
  ShootFilterBox();
  ShootProgressPage();
  ShootProgressHint();
  ShootSearchWindow();
  ShootMessageBoxes();
  return g_written > 0 ? 0 : 1;
}
