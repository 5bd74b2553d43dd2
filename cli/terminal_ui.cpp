#include "cli/terminal_ui.h"

#include "cli/terminal_progress.h"
#include "engine/core/batch.h"

namespace velmo::cli {
namespace {

// Watches a batch without drawing anything.
class SilentObserver final : public engine::IJobObserver {
 public:
  void OnTotalRange(uint32_t) override {}
  void OnCurrentFile(const std::u16string&) override {}
  void OnProgress(uint32_t, uint32_t) override {}
  void OnBatchFinished() override {}
};

}  // namespace

TerminalUI::TerminalUI(TerminalUIOptions options)
    : options_(options), console_(engine::MakeConsoleUI()) {}

void TerminalUI::RunSearch(const std::function<void()>& search) { console_->RunSearch(search); }

bool TerminalUI::RunQualityPage(uint32_t targetFormat, engine::QualityChoice& choice,
                                const std::function<engine::FilterState&()>& prepareFilter) {
  return console_->RunQualityPage(targetFormat, choice, prepareFilter);
}

void TerminalUI::RunProgressPage(engine::IBatch& batch) {
  SilentObserver silent;
  TerminalProgress progress(options_.roots);
  // Set before the job starts and cleared after it ended: the job's thread reads it when it
  // asks or tells something.
  if (!options_.quiet) progress_ = &progress;
  batch.Start(options_.quiet ? static_cast<engine::IJobObserver*>(&silent) : &progress);
  batch.Wait();
  progress_ = nullptr;
  engine::PrintEndMessage(batch);  // the report lines, which a quiet run still owes its user
}

void TerminalUI::InterruptProgress() {
  if (progress_ != nullptr) progress_->Interrupt();
}

void TerminalUI::ShowMessage(std::u16string_view caption, std::u16string_view text,
                             engine::MessageIcon icon) {
  InterruptProgress();
  console_->ShowMessage(caption, text, icon);
}

bool TerminalUI::AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) {
  if (progress_ == nullptr) return console_->AskSkipAllExisting(caption, text);
  progress_->Hold();
  const bool skip = console_->AskSkipAllExisting(caption, text);
  progress_->Release();
  return skip;
}

void TerminalUI::ShowWindow(engine::EngineWindow window, bool show) {
  console_->ShowWindow(window, show);
}

}  // namespace velmo::cli
