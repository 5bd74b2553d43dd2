#include "engine/ui/qt/qt_engine_ui.h"

#include <QApplication>
#include <QThread>

#include "engine/ui/qt/application.h"
#include "engine/ui/qt/message_boxes.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/quality_page.h"
#include "engine/ui/qt/search_window.h"
#include "engine/ui/qt/start_panel.h"

namespace velmo::engine::qtui {
namespace {

// Runs `work` on the thread of the windows. The job asks its question from its own thread;
// the windows' thread is then inside the progress page's loop and answers it there.
void OnWindowThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

BoxIcon ToBoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return BoxIcon::Error;
    case MessageIcon::Warning: return BoxIcon::Warning;
    case MessageIcon::Information: return BoxIcon::Information;
    case MessageIcon::Question: return BoxIcon::Question;
  }
  return BoxIcon::None;
}

QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::unique_ptr<IEngineUI> MakeQtEngineUI() {
  if (!WindowsAvailable()) return nullptr;
  return std::make_unique<QtEngineUI>();
}

// Loaded into the engine (as its window plugin or linked in), the windows become its default
// user interface.
const bool kRegistered = (RegisterDefaultEngineUI(&MakeQtEngineUI), true);

}  // namespace

QtEngineUI::QtEngineUI() { (void)kRegistered; }

QtEngineUI::~QtEngineUI() {
  // Widgets can only go while the application object is there; at the very end of the process
  // it may already be gone, and then the panel is left to the process's end.
  if (startPanel_ && QCoreApplication::instance() &&
      startPanel_->thread() == QThread::currentThread()) {
    startPanel_->deleteLater();
  }
}

CVlmConvDlg1& QtEngineUI::StartPanel() {
  EnsureApplication();
  if (!startPanel_) startPanel_ = new CVlmConvDlg1();
  return *startPanel_;
}

void QtEngineUI::RunSearch(const std::function<void()>& search) {
  EnsureApplication();
  SearchWaitWindow::Run(search);
}

bool QtEngineUI::RunQualityPage(uint32_t targetFormat, QualityChoice& choice,
                                const std::function<FilterState&()>& prepareFilter) {
  EnsureApplication();
  CVlmConvDlg2 page(targetFormat, prepareFilter, &filterRect_);
  runningPage_ = &page;
  runningKind_ = EngineWindow::QualityPage;
  const bool accepted = page.exec() == QDialog::Accepted;
  runningPage_ = nullptr;
  runningKind_ = EngineWindow::None;
  if (accepted) choice = page.Choice();
  return accepted;
}

void QtEngineUI::RunProgressPage(IBatch& batch) {
  EnsureApplication();
  CVlmConvDlg3 page(batch);
  runningPage_ = &page;
  runningKind_ = EngineWindow::ProgressPage;
  page.exec();
  runningPage_ = nullptr;
  runningKind_ = EngineWindow::None;
}

void QtEngineUI::ShowMessage(std::u16string_view caption, std::u16string_view text,
                             MessageIcon icon) {
  EnsureApplication();
  MessageBoxRequest box;
  box.caption = FromUtf16(caption);
  box.text = FromUtf16(text);
  box.icon = ToBoxIcon(icon);
  OnWindowThread([&] { ShowMessageBox(BoxOwner(), box); });
}

bool QtEngineUI::AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) {
  EnsureApplication();
  MessageBoxRequest question;
  question.caption = FromUtf16(caption);
  question.text = FromUtf16(text);
  question.icon = BoxIcon::Question;
  question.buttons = BoxButtons::YesNo;
  question.defaultAnswer = BoxAnswer::Yes;
  question.yesLabel = QString::fromLatin1(kSkipAllLabel);
  question.noLabel = QString::fromLatin1(kReconvertAllLabel);
  BoxAnswer answer = BoxAnswer::Yes;
  OnWindowThread([&] { answer = ShowMessageBox(BoxOwner(), question); });
  return answer != BoxAnswer::No;
}

QWidget* QtEngineUI::BoxOwner() const {
  if (QWidget* page = VisibleOwner(runningPage_.data())) return page;
  return VisibleOwner(startPanel_.data());
}

void QtEngineUI::ShowWindow(EngineWindow window, bool show) {
  QWidget* target = nullptr;
  if (window == EngineWindow::StartPanel) {
    target = &StartPanel();
  } else if (window == runningKind_) {
    target = runningPage_.data();
  }
  if (target) target->setVisible(show);
}

}  // namespace velmo::engine::qtui
