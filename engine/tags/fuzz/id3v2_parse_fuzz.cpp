// Fuzz entry: ID3v2 parse on any bytes (header included), then a tag built from what was read
// must parse back to the same record (a date as the year frames keep it).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/version.h"
#include "engine/tags/id3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo::tags;
  TagRecord read;
  if (!ParseId3v2Tag(std::span<const uint8_t>(data, size), read)) return 0;
  // Room for every value written as UTF-16, so the round trip is never given up for space.
  const std::vector<uint8_t> tag = BuildId3v2Tag(read, size * 4 + 4096);
  if (tag.empty()) {
    if (HasId3v2Content(read)) __builtin_trap();
    return 0;
  }
  TagRecord expected = read;
  if (expected.encoder.empty()) expected.encoder = velmo::kVersionLiteral;
  // TYER keeps only the year (and TDAT the day and month) of a date.
  expected.year = Id3v2YearAsRead(expected.year);
  TagRecord again;
  if (!ParseId3v2Tag(tag, again) || !(again == expected)) __builtin_trap();
  return 0;
}
