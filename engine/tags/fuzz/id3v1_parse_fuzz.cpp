// Fuzz entry: ID3v1 parse on any bytes, then build-and-parse of what was read must give the
// same record back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/tags/id3v1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo::tags;
  const std::span<const uint8_t> bytes(data, size);
  TagRecord read;
  if (!ParseId3v1Tag(bytes, read)) return 0;
  Id3v1Block block{};
  if (!BuildId3v1Tag(read, block)) return 0;
  TagRecord again;
  if (!ParseId3v1Tag(block, again) || !(again == read)) __builtin_trap();
  return 0;
}
