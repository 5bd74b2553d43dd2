#include "cli/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/text.h"

namespace velmo::cli {
namespace {

// Redraws come at most this often; a new file or the end of one is drawn at once.
constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

size_t StderrColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0 && n < 10000) return static_cast<size_t>(n);
  }
  return 80;
}

bool StderrWantsColour() {
  const char* noColour = std::getenv("NO_COLOR");
  return isatty(STDERR_FILENO) != 0 && (noColour == nullptr || noColour[0] == '\0');
}

TerminalProgress::TerminalProgress(std::vector<std::u16string> roots)
    : live_(isatty(STDERR_FILENO) != 0), colour_(StderrWantsColour()), roots_(std::move(roots)) {}

double TerminalProgress::SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void TerminalProgress::OnTotalRange(uint32_t range) {
  std::lock_guard lock(mutex_);
  range_ = range > 0 ? range : 1;
  batchStart_ = Clock::now();
}

void TerminalProgress::OnBatchSize(uint32_t files, uint64_t) {
  std::lock_guard lock(mutex_);
  state_.count = files;
}

void TerminalProgress::OnCurrentFile(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  ++state_.index;
  if (state_.count < state_.index) state_.count = state_.index;
  state_.filePercent = 0;
  state_.speed.reset();
  fileAudioSeconds_ = 0;
  fileStart_ = Clock::now();
  if (!live_) {
    // One plain line per file with its full path, as scripts reading the log expect it.
    std::fprintf(stderr, "Converting %s\n", text::ForTerminal(path).c_str());
    return;
  }
  state_.name = text::ForTerminal(DisplayName(path, roots_));
  Draw(true);
}

void TerminalProgress::OnAudioDecoded(double seconds) {
  std::lock_guard lock(mutex_);
  fileAudioSeconds_ += seconds;
}

void TerminalProgress::OnProgress(uint32_t filePercent, uint32_t totalPosition) {
  if (!live_) return;
  std::lock_guard lock(mutex_);
  state_.filePercent = filePercent;
  position_ = totalPosition;
  Draw(filePercent == 100);
}

void TerminalProgress::OnBatchFinished() {
  std::lock_guard lock(mutex_);
  ClearLine();
}

void TerminalProgress::Interrupt() {
  std::lock_guard lock(mutex_);
  ClearLine();
}

void TerminalProgress::Hold() {
  std::lock_guard lock(mutex_);
  ClearLine();
  held_ = true;
}

void TerminalProgress::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
}

void TerminalProgress::ClearLine() {
  if (live_ && drawn_) {
    // Spaces over the last line rather than an erase sequence: no escape codes without colour.
    // Two columns more for a "^C" the terminal may have echoed after the line, never so many
    // that the spaces wrap.
    const size_t clear = std::min(lastColumns_ + 2, std::max<size_t>(StderrColumns(), 2) - 1);
    std::fprintf(stderr, "\r%s\r", std::string(clear, ' ').c_str());
  }
  std::fflush(stderr);
  drawn_ = false;
  lastLine_.clear();
  lastColumns_ = 0;
}

void TerminalProgress::Draw(bool force) {
  if (held_) return;
  const auto now = Clock::now();
  if (!force && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  const double fileSeconds = SecondsSince(fileStart_);
  if (fileSeconds > 0.2 && fileAudioSeconds_ > 0) state_.speed = fileAudioSeconds_ / fileSeconds;
  state_.secondsLeft = EstimateSecondsLeft(static_cast<double>(position_) / range_,
                                           SecondsSince(batchStart_));
  const size_t columns = StderrColumns();
  if (columns != layoutColumns_ || state_.count != layoutCount_) {
    layout_ = ChooseLayout(columns, state_.count);
    layoutColumns_ = columns;
    layoutCount_ = state_.count;
  }
  const std::string line = FormatProgressLine(state_, layout_, colour_);
  if (line == lastLine_) return;
  lastLine_ = line;
  drawn_ = true;
  // Spaces cover what is left of a longer previous line.
  const size_t drawn = VisibleColumns(line);
  const size_t pad = lastColumns_ > drawn ? lastColumns_ - drawn : 0;
  lastColumns_ = drawn;
  std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
  std::fflush(stderr);
}

}  // namespace velmo::cli
