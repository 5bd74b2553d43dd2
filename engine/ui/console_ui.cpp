// The engine's user interface on a terminal: messages and the report on standard error, the
// settings page accepting the object's current quality, the search without a window, and a
// live progress line while a batch runs (plain lines when standard error is not a terminal).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/batch.h"
#include "engine/core/engine_state.h"
#include "engine/ui/engine_ui.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

// One name or report line for the terminal: control characters escaped, so a name holding a
// line feed or an escape sequence can neither break the line nor drive the terminal.
std::string Narrow(std::u16string_view s) { return text::ForTerminal(s); }

// A message of several lines: each line shown as above, the line feeds between them kept.
std::string NarrowLines(std::u16string_view s) {
  std::string out;
  for (;;) {
    const size_t cut = s.find(u'\n');
    out += text::ForTerminal(s.substr(0, cut));
    if (cut == std::u16string_view::npos) return out;
    out += '\n';
    s.remove_prefix(cut + 1);
  }
}

// Draws the progress of a batch on standard error.
class ConsoleProgress final : public IJobObserver {
 public:
  ConsoleProgress() : live_(isatty(STDERR_FILENO) != 0) {}

  void OnTotalRange(uint32_t range) override {
    std::lock_guard lock(mutex_);
    range_ = std::max<uint32_t>(range, 1);
  }

  void OnCurrentFile(const std::u16string& path) override {
    std::lock_guard lock(mutex_);
    file_ = Narrow(path);
    ++index_;
    lastPercent_ = -1;
    if (!live_) std::fprintf(stderr, "Converting %s\n", file_.c_str());
  }

  void OnProgress(uint32_t filePercent, uint32_t totalPosition) override {
    if (!live_) return;
    std::lock_guard lock(mutex_);
    const int total = static_cast<int>(uint64_t{totalPosition} * 100 / range_);
    const int combined = static_cast<int>(filePercent) * 1000 + total;
    if (combined == lastPercent_) return;  // draw only when a number changes
    lastPercent_ = combined;
    std::string name = file_;
    const size_t maxName = 48;
    if (name.size() > maxName) name = "..." + name.substr(name.size() - (maxName - 3));
    std::fprintf(stderr, "\r\033[K[file %3u%%] [batch %3d%%] %s", filePercent, total, name.c_str());
    std::fflush(stderr);
  }

  void OnBatchFinished() override {
    std::lock_guard lock(mutex_);
    if (live_ && index_ > 0) std::fprintf(stderr, "\r\033[K");
  }

 private:
  const bool live_;
  std::mutex mutex_;
  uint32_t range_ = 1;
  std::string file_;
  unsigned index_ = 0;
  int lastPercent_ = -1;
};

class ConsoleUI final : public IEngineUI {
 public:
  void RunSearch(const std::function<void()>& search) override {
    std::thread worker(search);
    worker.join();
  }

  bool RunQualityPage(uint32_t, QualityChoice&, const std::function<FilterState&()>&) override {
    return true;  // the object's current quality stands
  }

  void RunProgressPage(IBatch& batch) override {
    ConsoleProgress progress;
    batch.Start(&progress);
    batch.Wait();
    PrintEndMessage(batch);
  }

  void ShowMessage(std::u16string_view caption, std::u16string_view text, MessageIcon) override {
    std::fprintf(stderr, "%s: %s\n", Narrow(caption).c_str(), NarrowLines(text).c_str());
  }

  bool AskSkipAllExisting(std::u16string_view caption, std::u16string_view text) override {
    std::fprintf(stderr, "%s: %s", Narrow(caption).c_str(), NarrowLines(text).c_str());
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "Skipping existing targets (no terminal to ask on).\n");
      return true;
    }
    for (;;) {
      std::fprintf(stderr, "[S]kip All or [R]econvert All? ");
      std::fflush(stderr);
      std::string answer;
      if (!std::getline(std::cin, answer)) return true;
      if (!answer.empty() && (answer[0] == 's' || answer[0] == 'S')) return true;
      if (!answer.empty() && (answer[0] == 'r' || answer[0] == 'R')) return false;
    }
  }

  void ShowWindow(EngineWindow, bool) override {}
};

}  // namespace

void PrintEndMessage(IBatch& batch) {
  if (auto message = batch.TakeEndMessage()) {
    std::fprintf(stderr, "%s:\n", Narrow(message->caption).c_str());
    // The report is printed line by line from its own lines: a line feed inside a name is
    // escaped rather than taken for the end of a report line.
    const auto lines = ConversionReport::Lines();
    if (lines.empty()) {
      std::fprintf(stderr, "%s\n", NarrowLines(message->text).c_str());
    } else {
      for (const auto& line : lines) std::fprintf(stderr, "%s\n", Narrow(line).c_str());
    }
  }
}

std::unique_ptr<IEngineUI> MakeConsoleUI() { return std::make_unique<ConsoleUI>(); }

}  // namespace velmo::engine
