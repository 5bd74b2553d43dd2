/*
 * Shows a one-line hint for whatever control the pointer is over on a page. The tracker sits as an
 * application-wide event filter, keeps only mouse moves inside its page's window and maps each one
 * into page coordinates. It then looks the point up in rectangles that Rebuild collected from the
 * hint table. Until Rebuild has run, every point gets the default hint. The label is written only
 * when the hint text changes.
 */
#include "engine/ui/qt/hint_line.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "engine/ui/qt/control_ids.h"

namespace velmo::engine::qtui {

// Where rectangles overlap, the row listed later wins, because HintAt keeps the last match.
const std::vector<HintRow>& HintTable() {
  static const std::vector<HintRow> table = {
      {ids::kStartLogo, "Click here to visit our web-site."},
      {ids::kQualityGroup, "Choose quality you desire."},
      {ids::kBitrateGroup, "Move slider to choose desired bitrate."},
      {ids::kRadioLow, "This will make output file(s) small, but with some quality loss."},
      {ids::kRadioNormal, "This will balance file size and sound quality."},
      {ids::kRadioHigh, "This will concentrate on preserving sound quality."},
      {ids::kRadioCustom, "Click here and then use slider below to set quality manually."},
      {ids::kSlider, "Move slider to choose desired bitrate."},
      {ids::kAccept, "Accept settings and proceed with conversion."},
      {ids::kCancelSettings, "Cancel conversion."},
      {ids::kConfigure, "Configure miscelaneous converter settings."},
      {ids::kSettingsLogo, "Click here to visit our web-site."},
      {ids::kCurrentFileGroup, "Name of file being processed and its progress."},
      {ids::kTotalGroup, "Overall progress."},
      {ids::kProgressLogo, "Click here to visit our web-site."},
      {ids::kPause, "Pause/unpause conversion."},
      {ids::kHide, "Hide converter window to system tray."},
      {ids::kCancelBatch, "Cancel conversion."},
      {ids::kFileBar, "Name of file being processed and its progress."},
      {ids::kTotalBar, "Overall progress."},
  };
  return table;
}

HintTracker::HintTracker(QWidget* page, QLabel* line) : QObject(page), page_(page), line_(line) {
  // The filter goes on the application because mouse moves reach the child control under the
  // pointer, not the page.
  qApp->installEventFilter(this);
}

HintTracker::~HintTracker() {
  // qApp can already be null if the tracker outlives the application object.
  if (qApp) qApp->removeEventFilter(this);
}

void HintTracker::Rebuild() {
  areas_.clear();
  // With the last hint cleared, the next pointer move writes the line even if its hint is
  // unchanged.
  lastHint_.clear();
  if (!page_) return;
  for (const auto& row : HintTable()) {
    // Controls this page lacks are skipped, so one table serves several pages.
    QWidget* control = FindControl(page_, row.controlId);
    if (!control) continue;
    // The rectangle is taken now, so controls that move or resize later are only picked up by the
    // next Rebuild.
    const QRect rect(control->mapTo(page_.data(), QPoint(0, 0)), control->size());
    areas_.emplace_back(rect, QString::fromLatin1(row.hint));
  }
}

QString HintTracker::HintAt(const QPoint& pagePoint) const {
  QString hint = QString::fromLatin1(kDefaultHint);
  for (const auto& [rect, text] : areas_) {
    // There is no break here, so a later containing rectangle overrides an earlier one.
    if (rect.contains(pagePoint)) hint = text;
  }
  return hint;
}

void HintTracker::PointerMovedTo(const QPoint& pagePoint) {
  const QString hint = HintAt(pagePoint);
  if (hint == lastHint_) return;
  lastHint_ = hint;
  if (line_) line_->setText(hint);
}

bool HintTracker::eventFilter(QObject* watched, QEvent* event) {
  // The QPointer members become null once their widgets are destroyed, which stops all handling.
  if (event->type() == QEvent::MouseMove && page_ && line_ && page_->isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == page_ && (widget == page_ || page_->isAncestorOf(widget))) {
      const auto* move = static_cast<QMouseEvent*>(event);
      // The global position is used because the event's own position is relative to the child
      // widget.
      PointerMovedTo(page_->mapFromGlobal(move->globalPosition().toPoint()));
    }
  }
  // Returning false means the watched widget still receives every event.
  return false;
}

}  // namespace velmo::engine::qtui
