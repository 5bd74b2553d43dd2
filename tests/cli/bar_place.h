// Finds the progress bar in a drawn line, so tests can see that it keeps its place and width.
#pragma once

#include <algorithm>
#include <string>
#include <utility>

#include "cli/progress_line.h"

namespace velmo::cli {

// The column the bar starts in and its cells; {npos, 0} when the line has no bar.
inline std::pair<size_t, size_t> BarPlace(const std::string& line) {
  static const char* const kCells[] = {"\u2501", "\u2578", "\u2500"};
  const auto cellAt = [&](size_t i) {
    return std::any_of(std::begin(kCells), std::end(kCells),
                       [&](const char* cell) { return line.compare(i, 3, cell) == 0; });
  };
  size_t start = std::string::npos;
  for (const char* cell : kCells) start = std::min(start, line.find(cell));
  if (start == std::string::npos) return {std::string::npos, 0};
  size_t cells = 0;
  size_t i = start;
  // Colour sequences inside the bar are skipped, not counted.
  while (i < line.size()) {
    if (cellAt(i)) {
      ++cells;
      i += 3;
    } else if (line[i] == '\033') {
      while (i < line.size() && !(line[i] >= '@' && line[i] <= '~' && line[i] != '[')) ++i;
      ++i;
    } else {
      break;
    }
  }
  return {VisibleColumns(line.substr(0, start)), cells};
}

}  // namespace velmo::cli
