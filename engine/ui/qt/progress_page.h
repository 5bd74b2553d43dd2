// CVlmConvDlg3, the progress page: the current file and its bar, the whole batch's bar, pause,
// cancel and hide to the notification area. It starts the batch when it opens and closes only
// when the batch has finished.
#pragma once

#include <QPointer>
#include <memory>

#include "engine/core/batch.h"
#include "engine/core/job_observer.h"
#include "engine/ui/qt/converter_frame.h"

class QEventLoop;
class QGroupBox;
class QProgressBar;
class QToolButton;

namespace velmo::engine::qtui {

class NotificationIcon;

class CVlmConvDlg3 : public ConverterFrame {
  Q_OBJECT
 public:
  explicit CVlmConvDlg3(IBatch& batch, QWidget* parent = nullptr);
  // A page whose batch is still running waits for it (cancelled) before it goes.
  ~CVlmConvDlg3() override;

  // Shows the page modally and returns once the batch has finished. Unlike QDialog::exec,
  // hiding the page (to the notification area, or through the engine's Visible property)
  // does not end the loop: the page stays alive as long as the job talks to it.
  int exec() override;

  // What the job calls from its own thread; every call is queued to the page's thread.
  IJobObserver& observer();

  // The page's reactions, on its own thread.
  void OnTotalRange(uint32_t range);
  void OnCurrentFile(const QString& path);
  void OnProgress(uint32_t filePercent, uint32_t totalPosition);
  void OnBatchFinished();

  // The three buttons and a left click on the notification icon.
  void PressPause();
  void PressCancel();
  void PressHide();
  void RestoreFromTray();

  bool isPaused() const { return paused_; }
  bool isCancelling() const { return cancelling_; }
  bool isInTray() const { return inTray_; }
  bool isFinished() const { return finished_; }
  const QString& currentFilePath() const { return currentFile_; }
  NotificationIcon* notificationIcon() const { return icon_.get(); }
  // The tooltip window showing the current file's full path, when it is up.
  static QWidget* FileTip();
  // The batch percentage last computed from a progress message.
  int batchPercent() const { return lastPercent_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void reject() override;

 private:
  class Bridge;
  void Begin();
  void ShowFileTip();
  QString TrayTip() const;

  IBatch& batch_;
  std::unique_ptr<Bridge> bridge_;
  QGroupBox* fileGroup_ = nullptr;
  QGroupBox* totalGroup_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* totalBar_ = nullptr;
  QToolButton* pause_ = nullptr;
  QToolButton* cancel_ = nullptr;
  QToolButton* hide_ = nullptr;
  std::unique_ptr<NotificationIcon> icon_;
  QString savedCaption_;
  QString currentFile_;
  uint32_t range_ = 0;
  int lastPercent_ = 0;
  bool started_ = false;
  bool paused_ = false;
  bool cancelling_ = false;
  bool inTray_ = false;
  bool minimisedInstead_ = false;
  bool finished_ = false;
  QEventLoop* loop_ = nullptr;
};

}  // namespace velmo::engine::qtui
