// The working copy of the source list that the filter box edits: one entry per source with an
// include flag, and which formats occur and are ticked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/format_table.h"

namespace velmo::engine {

struct FilterEntry {
  std::u16string path;
  bool include = true;
  uint32_t format = 0;
};

struct FilterState {
  std::vector<FilterEntry> entries;
  std::array<bool, kFormatSlots> formatsPresent{};  // indexed by FormatCode
  std::array<bool, kFormatSlots> formatsTicked{};
};

}  // namespace velmo::engine
