#include "engine/ui/qt/progress_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>

#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/message_boxes.h"
#include "engine/ui/qt/notification_icon.h"
#include "engine/ui/qt/path_shortening.h"

namespace velmo::engine::qtui {

// Queues the job's calls to the page's thread; the page outlives the job (it waits for the
// batch before it closes), so the raw pointer stays valid for every queued call.
class CVlmConvDlg3::Bridge : public IJobObserver {
 public:
  explicit Bridge(CVlmConvDlg3* page) : page_(page) {}

  void OnTotalRange(uint32_t range) override {
    QMetaObject::invokeMethod(page_, [p = page_, range] { p->OnTotalRange(range); },
                              Qt::QueuedConnection);
  }
  void OnCurrentFile(const std::u16string& path) override {
    QMetaObject::invokeMethod(
        page_, [p = page_, text = QString::fromStdU16String(path)] { p->OnCurrentFile(text); },
        Qt::QueuedConnection);
  }
  void OnProgress(uint32_t filePercent, uint32_t totalPosition) override {
    QMetaObject::invokeMethod(
        page_, [p = page_, filePercent, totalPosition] { p->OnProgress(filePercent, totalPosition); },
        Qt::QueuedConnection);
  }
  void OnBatchFinished() override {
    QMetaObject::invokeMethod(page_, [p = page_] { p->OnBatchFinished(); }, Qt::QueuedConnection);
  }

 private:
  CVlmConvDlg3* page_;
};

CVlmConvDlg3::CVlmConvDlg3(IBatch& batch, QWidget* parent)
    : ConverterFrame(3, parent), batch_(batch), bridge_(std::make_unique<Bridge>(this)) {
  fileGroup_ = new QGroupBox(QStringLiteral(" Current file "), this);
  SetControlId(fileGroup_, ids::kCurrentFileGroup);
  Place(fileGroup_, 78, 0, 149, 30);
  fileGroup_->installEventFilter(this);
  totalGroup_ = new QGroupBox(QStringLiteral(" Total files "), this);
  SetControlId(totalGroup_, ids::kTotalGroup);
  Place(totalGroup_, 78, 31, 149, 30);

  fileBar_ = new QProgressBar(this);
  SetControlId(fileBar_, ids::kFileBar);
  Place(fileBar_, 86, 14, 135, 6);
  fileBar_->setRange(0, 100);
  totalBar_ = new QProgressBar(this);
  SetControlId(totalBar_, ids::kTotalBar);
  Place(totalBar_, 86, 45, 135, 6);
  for (QProgressBar* bar : {fileBar_, totalBar_}) {
    bar->setTextVisible(false);
    bar->setValue(0);
  }

  pause_ = AddPictureButton(ids::kPause, 4, Picture::Pause);
  connect(pause_, &QToolButton::clicked, this, &CVlmConvDlg3::PressPause);
  cancel_ = AddPictureButton(ids::kCancelBatch, 23, Picture::Cancel);
  connect(cancel_, &QToolButton::clicked, this, &CVlmConvDlg3::PressCancel);
  hide_ = AddPictureButton(ids::kHide, 43, Picture::Hide);
  connect(hide_, &QToolButton::clicked, this, &CVlmConvDlg3::PressHide);

  AddLogo(ids::kProgressLogo, 64);
  AddHintLine();
}

CVlmConvDlg3::~CVlmConvDlg3() {
  if (!started_ || finished_) return;
  // Only reached when the page goes before its batch has finished (the loop was ended from
  // outside): stop the job and let it run to its stop before the observer it holds goes.
  batch_.Cancel();
  if (paused_) batch_.Resume();
  batch_.Wait();
}

int CVlmConvDlg3::exec() {
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  loop_ = &loop;
  // An application that quits ends every loop; the page still waits for its batch.
  while (!finished_) loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  return result();
}

IJobObserver& CVlmConvDlg3::observer() { return *bridge_; }

void CVlmConvDlg3::showEvent(QShowEvent* event) {
  ConverterFrame::showEvent(event);
  if (!started_) {
    started_ = true;
    Begin();
  }
}

void CVlmConvDlg3::Begin() {
  paused_ = false;
  batch_.Start(bridge_.get());
}

void CVlmConvDlg3::OnTotalRange(uint32_t range) {
  range_ = range;
  totalBar_->setRange(0, static_cast<int>(range));
  fileBar_->setRange(0, 100);
  totalBar_->setValue(0);
  fileBar_->setValue(0);
}

void CVlmConvDlg3::OnCurrentFile(const QString& path) {
  currentFile_ = path;
  // The path never takes more than 180 pixels, and no more than the group box leaves after
  // the words before it, so the caption is never cut off at the box's edge.
  const QFontMetrics metrics(fileGroup_->font());
  const int room = fileGroup_->width() - units().X(8) -
                   metrics.horizontalAdvance(QStringLiteral(" Current file:  "));
  const int limit = std::max(metrics.horizontalAdvance(QStringLiteral("...")),
                             std::min(kCurrentFileMaxWidth, room));
  fileGroup_->setTitle(CurrentFileCaption(metrics, path, limit));
}

QString CVlmConvDlg3::TrayTip() const {
  return QStringLiteral("Converting. %1% complete.").arg(lastPercent_);
}

void CVlmConvDlg3::OnProgress(uint32_t filePercent, uint32_t totalPosition) {
  lastPercent_ =
      range_ == 0 ? 0 : static_cast<int>(uint64_t{totalPosition} * 100u / uint64_t{range_});
  if (inTray_ && icon_) {
    const QString tip = TrayTip();
    if (tip != icon_->tip()) icon_->SetTip(tip);
  }
  fileBar_->setValue(static_cast<int>(std::min<uint32_t>(filePercent, 100)));
  totalBar_->setValue(static_cast<int>(std::min<uint32_t>(totalPosition, range_)));
}

void CVlmConvDlg3::PressPause() {
  if (!paused_) {
    if (cancelling_) {
      // The batch already runs towards its stop: only the caption is put back.
      if (!savedCaption_.isEmpty()) setWindowTitle(savedCaption_);
      return;
    }
    pause_->setIcon(PictureIcon(Picture::Resume));
    savedCaption_ = windowTitle();
    setWindowTitle(savedCaption_ + QStringLiteral(" [paused]"));
    batch_.Pause();
    paused_ = true;
    return;
  }
  if (!cancelling_) pause_->setIcon(PictureIcon(Picture::Pause));
  setWindowTitle(savedCaption_);
  batch_.Resume();
  paused_ = false;
}

void CVlmConvDlg3::PressCancel() {
  if (cancelling_) return;
  const bool wasPaused = paused_;
  if (!wasPaused) PressPause();
  MessageBoxRequest question;
  question.caption = QStringLiteral("Velmora Audio Converter");
  question.text = QStringLiteral(
      "Do you really want to cancel processing?\n\nNote: all processed files does not return\n"
      "to the previous state.");
  question.icon = BoxIcon::Question;
  question.buttons = BoxButtons::YesNo;
  question.defaultAnswer = BoxAnswer::No;
  const bool yes = ShowMessageBox(VisibleOwner(this), question) == BoxAnswer::Yes;
  if (yes) {
    batch_.Cancel();
    cancelling_ = true;
    totalGroup_->setTitle(QStringLiteral(" Cancelling "));
    cancel_->setIcon(PictureIcon(Picture::CancelGrey));
    pause_->setIcon(PictureIcon(Picture::PauseGrey));
  }
  if (!wasPaused || yes) PressPause();
}

void CVlmConvDlg3::PressHide() {
  if (inTray_) return;
  icon_ = MakeNotificationIcon(this, TrayTip(), [this] { RestoreFromTray(); });
  if (!icon_) {
    // Without a notification area a hidden page could never be brought back: minimise it.
    minimisedInstead_ = true;
    showMinimized();
    return;
  }
  hide();
  inTray_ = true;
}

void CVlmConvDlg3::RestoreFromTray() {
  if (!inTray_) return;
  show();
  icon_.reset();
  inTray_ = false;
  activateWindow();
  setFocus();
}

void CVlmConvDlg3::OnBatchFinished() {
  if (finished_) return;
  finished_ = true;
  if (inTray_) {
    icon_.reset();
    inTray_ = false;
  }
  batch_.Wait();
  if (auto message = batch_.TakeEndMessage()) {
    MessageBoxRequest box;
    box.caption = QString::fromStdU16String(message->caption);
    box.text = QString::fromStdU16String(message->text);
    box.report = message->reportLines;
    ShowMessageBox(VisibleOwner(this), box);
  }
  done(0);
  if (loop_) loop_->quit();
}

void CVlmConvDlg3::keyPressEvent(QKeyEvent* event) {
  if (PressFocusedButton(event)) return;
  // Enter and Escape do nothing here: the page ends only when the batch has finished.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  ConverterFrame::keyPressEvent(event);
}

void CVlmConvDlg3::closeEvent(QCloseEvent* event) {
  if (finished_) {
    ConverterFrame::closeEvent(event);
    return;
  }
  event->ignore();
}

void CVlmConvDlg3::reject() {
  if (finished_) ConverterFrame::reject();
}

void CVlmConvDlg3::ShowFileTip() {
  if (currentFile_.isEmpty()) return;
  const QPoint corner = fileGroup_->mapToGlobal(QPoint(0, 0));
  QToolTip::showText(corner, currentFile_, fileGroup_, QRect(), 10000);
  // The tip is placed below the pointer by Qt; it belongs over the caption it completes, with
  // its top-left corner on the group box's, clear of the bar below.
  if (QWidget* tip = FileTip()) tip->move(corner);
}

QWidget* CVlmConvDlg3::FileTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) return widget;
  }
  return nullptr;
}

bool CVlmConvDlg3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileGroup_ && (event->type() == QEvent::Enter || event->type() == QEvent::ToolTip)) {
    ShowFileTip();
    if (event->type() == QEvent::ToolTip) return true;
  }
  return ConverterFrame::eventFilter(watched, event);
}

}  // namespace velmo::engine::qtui
