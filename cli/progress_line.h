// The text velmo-convert draws while a batch runs, as pure functions of what is known at that
// moment, so what a terminal shows can be checked without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::cli {

struct ProgressState {
  uint32_t index = 0;           // 1-based number of the current file
  uint32_t count = 0;           // files in the batch
  std::string name;             // the current file's name, already safe to print
  uint32_t filePercent = 0;     // 0..100
  std::optional<double> speed;  // seconds of audio per second of real time
  std::optional<double> secondsLeft;  // for the whole batch
};

// Where the pieces of the progress line go. Chosen once for a terminal width and a batch, so
// the bar keeps its place and width while the percentage gains digits and the speed and the
// time left appear: the count, percentage, speed and time left each have a slot of fixed
// width, and the name is cut or padded to its room.
struct ProgressLayout {
  size_t room = 0;        // columns the line may take (the terminal's width less one)
  size_t countWidth = 0;  // "[120/120]"
  size_t nameRoom = 0;
  size_t barWidth = 0;    // 0: no bar
  bool speed = false;     // whether the speed has a slot
};

// The layout for a terminal `columns` wide and a batch of `count` files. The last column is
// left free so the terminal does not wrap, and two more where no piece of the line needs them,
// for the "^C" a terminal echoes. On a narrow terminal the speed goes first, then the
// bar.
ProgressLayout ChooseLayout(size_t columns, uint32_t count);

// "[3/120]   name  43% ━━━━━━━╸──── 38.2x 0:42 left", laid out by `layout` and never wider than
// its room. A name longer than its room is shortened from its start, an ellipsis in front. `colour` adds escape
// sequences around the bar.
std::string FormatProgressLine(const ProgressState& state, const ProgressLayout& layout,
                               bool colour);

// The same with the layout chosen for `columns` and the state's count.
std::string FormatProgressLine(const ProgressState& state, size_t columns, bool colour);

// The width of UTF-8 `text` on a terminal: East Asian wide and fullwidth characters take two
// columns, combining marks and zero-width characters none, every other character one.
size_t TerminalColumns(const std::string& text);

// The same, leaving out escape sequences (ESC [ ... letter).
size_t VisibleColumns(const std::string& text);

// The name a file is shown under: its path relative to the most specific folder given on the
// command line that holds it, else its file name. `roots` are full paths as given.
std::u16string DisplayName(const std::u16string& path, const std::vector<std::u16string>& roots);

// "0:42", "12:05", "1:02:03".
std::string FormatDuration(double seconds);

// The closing line over a batch of `files` sources: "5 files converted in 0:42." or
// "5 files, 2 problems listed above, in 1:02:03."
std::string FormatSummaryLine(uint32_t files, size_t problems, double seconds);

// The batch's time left from the share of its bytes done and the time taken so far; nullopt
// until there is enough to go on.
std::optional<double> EstimateSecondsLeft(double doneShare, double elapsedSeconds);

}  // namespace velmo::cli
