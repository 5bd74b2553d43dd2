// Fuzz entry: APE tag analysis of a file held in memory, item look-up and the record the APE
// reader fills. The table never holds more than 256 items nor two with the same key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/tags/ape_tag_reader.h"

namespace {
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo::tags;
  ApeTagReader reader(std::span<const uint8_t>(data, size));
  const auto& fields = reader.Fields();
  if (fields.size() > ApeTagReader::kMaxFields) __builtin_trap();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].value.empty()) __builtin_trap();
    for (size_t j = i + 1; j < fields.size(); ++j) {
      if (SameKey(fields[i].key, fields[j].key)) __builtin_trap();
    }
    std::string text;
    reader.GetText(fields[i].key, text);
  }
  if (reader.TagBytes() < 0 || reader.TagBytes() > static_cast<int64_t>(size) + 32) __builtin_trap();
  TagRecord record;
  ReadApeTags(reader, record);
  return 0;
}
