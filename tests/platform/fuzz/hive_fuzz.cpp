// Arbitrary bytes as a hive file: parsing never fails hard, writing keeps every line, and an
// edit changes only the value it names.
#include <cstdint>
#include <string>

#include "platform/hive_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmo::reg::HiveDocument;
  const std::string text(reinterpret_cast<const char*>(data), size);
  HiveDocument doc = HiveDocument::Parse(text);
  const std::string written = doc.Serialize();
  const HiveDocument again = HiveDocument::Parse(written);
  if (again.Serialize() != written || again.UnknownLineCount() != doc.UnknownLineCount()) {
    __builtin_trap();
  }
  for (const std::string& key : doc.SubKeysOf("")) {
    const auto before = doc.ValuesOf(key);
    velmo::reg::Value v;
    v.type = velmo::reg::Value::Type::Number;
    v.number = 0x12345678;
    doc.SetValue(key, "FuzzValue", v);
    auto after = doc.ValuesOf(key);
    if (after.count("fuzzvalue") != 1 || after["fuzzvalue"].number != 0x12345678) __builtin_trap();
    after.erase("fuzzvalue");
    auto expected = before;
    expected.erase("fuzzvalue");
    if (after.size() != expected.size()) __builtin_trap();
    doc.RemoveKey(key);
    if (doc.KeyExists(key)) __builtin_trap();
  }
  return 0;
}
