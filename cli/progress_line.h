// The text velmo-convert draws while a batch runs, as pure functions of what is known at that
// moment, so what a terminal shows can be checked without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmo::cli {

struct ProgressState {
  uint32_t index = 0;           // 1-based number of the current file
  uint32_t count = 0;           // files in the batch
  std::string name;             // the current file's name, already safe to print
  uint32_t filePercent = 0;     // 0..100
  std::optional<double> speed;  // seconds of audio per second of real time
  std::optional<double> secondsLeft;  // for the whole batch
};

// "[3/120] name 43% ━━━━━━━╸──── 38.2x 0:42 left", at most `columns - 1` columns wide (the
// last column is left free so the terminal does not wrap). On a narrow terminal the speed
// goes first, then the bar, and the name is shortened from its start. `colour` adds escape
// sequences around the bar.
std::string FormatProgressLine(const ProgressState& state, size_t columns, bool colour);

// The width of `text` on a terminal, counting every character as one column.
size_t TerminalColumns(const std::string& text);

// The same, leaving out escape sequences (ESC [ ... letter).
size_t VisibleColumns(const std::string& text);

// "0:42", "12:05", "1:02:03".
std::string FormatDuration(double seconds);

// The closing line over a batch of `files` sources: "5 files converted in 0:42." or
// "5 files, 2 problems listed above, in 1:02:03."
std::string FormatSummaryLine(uint32_t files, size_t problems, double seconds);

// The batch's time left from the share of its bytes done and the time taken so far; nullopt
// until there is enough to go on.
std::optional<double> EstimateSecondsLeft(double doneShare, double elapsedSeconds);

}  // namespace velmo::cli
