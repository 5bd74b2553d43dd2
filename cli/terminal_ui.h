// The engine's user interface for velmo-convert: the engine's console interface for messages
// and questions, with the batch's progress drawn (or kept quiet) as the command line asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/engine_ui.h"

namespace velmo::cli {

class TerminalProgress;

struct TerminalUIOptions {
  bool quiet = false;  // no progress and no closing summary; problems are still reported
  std::vector<std::u16string> roots;  // the files and folders given, as full paths
};

class TerminalUI final : public engine::IEngineUI {
 public:
  explicit TerminalUI(TerminalUIOptions options);

  void RunSearch(const std::function<void()>& search) override;
  bool RunQualityPage(uint32_t targetFormat, engine::QualityChoice& choice,
                      const std::function<engine::FilterState&()>& prepareFilter) override;
  void RunProgressPage(engine::IBatch& batch) override;
  void ShowMessage(std::u16string_view caption, std::u16string_view text,
                   engine::MessageIcon icon) override;
  bool AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) override;
  void ShowWindow(engine::EngineWindow window, bool show) override;

 private:
  // The progress drawn while a batch runs, taken off the terminal for questions and messages.
  void InterruptProgress();

  TerminalUIOptions options_;
  TerminalProgress* progress_ = nullptr;
  std::unique_ptr<engine::IEngineUI> console_;
};

}  // namespace velmo::cli
