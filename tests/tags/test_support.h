// Helpers shared by the tag tests: fixture paths, scratch copies and byte builders.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/tags/tag_record.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"

namespace velmo::tags::testing {

// A record with the given fields set.
inline TagRecord Record(std::initializer_list<std::pair<TagField, std::string>> values) {
  TagRecord r;
  for (const auto& [field, value] : values) FieldOf(r, field) = value;
  return r;
}

using testsupport::FixturePath;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

inline std::filesystem::path ScratchDir() {
  const std::filesystem::path dir = testsupport::ScratchRoot() / "tags";
  std::filesystem::create_directories(dir);
  return dir;
}

// A writable copy of a fixture in the scratch folder.
inline std::string CopyFixture(const std::string& name, const std::string& as = "") {
  return testsupport::CopyFixture(name, ScratchDir().string(), as);
}

inline void Append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& s) { out.insert(out.end(), s.begin(), s.end()); }

inline void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void AppendSyncsafe(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

// Runs a program found on PATH with `args` (args[0] is its name) and returns what it wrote on
// standard output; empty when it could not run or failed.
inline std::string RunAndCapture(const std::vector<std::string>& args) {
  const testsupport::ProgramResult result = testsupport::RunProgram(args);
  return result.status == 0 ? result.out : std::string();
}

}  // namespace velmo::tags::testing
