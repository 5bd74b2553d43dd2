/*
 * Shows a modal report with a summary line counting the report's lines, a read-only, unwrapped
 * list of them, and an OK button. On its first programmatic show, the window sizes itself to fit
 * the widest line and every line, showing at least four. The size is capped at 80% of the screen's
 * free area, and the window is then centred.
 */
#include "engine/ui/qt/report_window.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "engine/ui/qt/converter_frame.h"

namespace velmo::engine::qtui {
namespace {

// The window takes at most this share of the screen's free area in each direction.
constexpr double kScreenShare = 0.8;
// Lines shown without scrolling before the list needs its scroll bar anyway.
constexpr int kMinimumVisibleLines = 4;

}  // namespace

QString ReportWindow::SummaryText(int lines) {
  return lines == 1 ? QStringLiteral("Conversion finished with 1 message:")
                    : QStringLiteral("Conversion finished with %1 messages:").arg(lines);
}

ReportWindow::ReportWindow(const QString& caption, const QString& text, QWidget* owner)
    : QDialog(owner) {
  setWindowTitle(caption);
  setSizeGripEnabled(true);
  QString body = text;
  // The trailing line feed is chopped so it does not count as an extra line. For example, "a\nb\n"
  // becomes "a\nb", which has one line feed plus one, giving "2 messages". Empty text gives 0.
  if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
  const int lines = body.isEmpty() ? 0 : static_cast<int>(body.count(QLatin1Char('\n'))) + 1;

  summary_ = new QLabel(SummaryText(lines), this);
  summary_->setTextFormat(Qt::PlainText);
  list_ = new QPlainTextEdit(this);
  list_->setReadOnly(true);
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  list_->setPlainText(body);
  list_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Enter and Escape belong to the window (OK and close), not to the list.
  list_->setTabChangesFocus(true);
  summary_->setBuddy(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setDefault(true);
  ok_->setIcon(QIcon());  // the word only, whatever the style would add
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
}

void ReportWindow::FitToScreen() {
  QScreen* screen = this->screen();
  // Without a screen, an 800×600 area stands in for the free area.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const QFontMetrics metrics(list_->font());
  int widest = metrics.horizontalAdvance(summary_->text());
  const QStringList lines = list_->toPlainText().split(QLatin1Char('\n'));
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int shown = std::max(kMinimumVisibleLines, static_cast<int>(lines.size()));

  // The chrome is the space the summary, buttons and margins take beyond the list's own hint.
  const QSize chrome = sizeHint() - list_->sizeHint();
  const int listFrame = 2 * list_->frameWidth() + 2 * static_cast<int>(list_->document()->documentMargin());
  const int scrollBar = list_->verticalScrollBar()->sizeHint().width();
  // One average character width is added so the widest line does not touch the edge.
  const int wantedWidth = chrome.width() + listFrame + scrollBar + widest + metrics.averageCharWidth();
  const int wantedHeight = chrome.height() + listFrame + shown * metrics.lineSpacing();
  const int maxWidth = static_cast<int>(area.width() * kScreenShare);
  const int maxHeight = static_cast<int>(area.height() * kScreenShare);
  setMaximumSize(area.size());
  // The upper bound is never below the minimum hint, which keeps std::clamp's low-not-above-high
  // rule. For example, a 1000×700 area caps the window at 800×560.
  resize(std::clamp(wantedWidth, minimumSizeHint().width(), std::max(minimumSizeHint().width(), maxWidth)),
         std::clamp(wantedHeight, minimumSizeHint().height(), std::max(minimumSizeHint().height(), maxHeight)));
  CentreOnScreen(this);
}

void ReportWindow::showEvent(QShowEvent* event) {
  // Spontaneous shows come from the window system, such as a restore, so they keep the user's
  // size. fitted_ limits fitting to the first programmatic show.
  if (!fitted_ && !event->spontaneous()) {
    fitted_ = true;
    FitToScreen();
    ok_->setFocus();
  }
  QDialog::showEvent(event);
}

}  // namespace velmo::engine::qtui
