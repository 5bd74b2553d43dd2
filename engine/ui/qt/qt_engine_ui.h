// The engine's windows in Qt, behind the engine's user-interface interface. This is the
// engine's default interface wherever a display is available.
#pragma once

#include <QPointer>
#include <QRect>

#include "engine/ui/engine_ui.h"

class QWidget;

namespace velmo::engine::qtui {

class CVlmConvDlg1;

class QtEngineUI : public IEngineUI {
 public:
  QtEngineUI();
  ~QtEngineUI() override;

  void RunSearch(const std::function<void()>& search) override;
  bool RunQualityPage(uint32_t targetFormat, QualityChoice& choice,
                      const std::function<FilterState&()>& prepareFilter) override;
  void RunProgressPage(IBatch& batch) override;
  void ShowMessage(std::u16string_view caption, std::u16string_view text,
                   MessageIcon icon) override;
  bool AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) override;
  void ShowWindow(EngineWindow window, bool show) override;

  // The window currently run modally (settings or progress page), if any.
  QWidget* runningPage() const { return runningPage_.data(); }

 private:
  CVlmConvDlg1& StartPanel();
  // The window the engine's boxes are shown over: the running page or the start panel when
  // one is visible, else none (a box of its own, never one hanging off a hidden window).
  QWidget* BoxOwner() const;

  QPointer<CVlmConvDlg1> startPanel_;
  QPointer<QWidget> runningPage_;
  EngineWindow runningKind_ = EngineWindow::None;
  QRect filterRect_;
};

// The already-converted question as the job asks it.
inline constexpr const char kSkipAllLabel[] = "Skip All";
inline constexpr const char kReconvertAllLabel[] = "Reconvert All";

}  // namespace velmo::engine::qtui
