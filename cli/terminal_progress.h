// Draws a running batch on standard error: on a terminal one line redrawn in place (count,
// name, percentage, bar, speed against real time, the batch's time left), elsewhere one plain
// line per file. Colours only on a terminal and never when NO_COLOR is set.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "engine/core/job_observer.h"

namespace velmo::cli {

class TerminalProgress final : public engine::IJobObserver {
 public:
  // `roots`: the files and folders given on the command line, as full paths; a file is shown
  // by its path relative to the folder that holds it.
  explicit TerminalProgress(std::vector<std::u16string> roots = {});

  void OnTotalRange(uint32_t range) override;
  void OnBatchSize(uint32_t files, uint64_t bytes) override;
  void OnCurrentFile(const std::u16string& path) override;
  void OnAudioDecoded(double seconds) override;
  void OnProgress(uint32_t filePercent, uint32_t totalPosition) override;
  void OnBatchFinished() override;

  // Takes the progress line off the terminal so a question or message starts on a clean line;
  // the next redraw puts it back.
  void Interrupt();
  // Takes the line off and draws nothing until Release: other files of the batch go on while
  // one of them waits for the user's answer, and must not draw over the question.
  void Hold();
  void Release();

 private:
  void ClearLine();  // with mutex_ held
  using Clock = std::chrono::steady_clock;
  void Draw(bool force);
  static double SecondsSince(Clock::time_point t);

  const bool live_;
  const bool colour_;
  const std::vector<std::u16string> roots_;
  std::mutex mutex_;
  uint32_t range_ = 1;
  uint32_t position_ = 0;
  Clock::time_point batchStart_ = Clock::now();
  Clock::time_point fileStart_ = Clock::now();
  Clock::time_point lastDraw_{};
  double fileAudioSeconds_ = 0;
  ProgressState state_;
  ProgressLayout layout_;  // kept while the terminal's width and the count stay
  size_t layoutColumns_ = 0;
  uint32_t layoutCount_ = 0;
  std::string lastLine_;
  size_t lastColumns_ = 0;
  bool drawn_ = false;
  bool held_ = false;
};

// The columns of the terminal on standard error (its size, else COLUMNS, else 80).
size_t StderrColumns();

// True when colours may be used on standard error: a terminal and NO_COLOR not set.
bool StderrWantsColour();

}  // namespace velmo::cli
