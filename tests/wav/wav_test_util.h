// Helpers of the WAV tests: building RIFF files byte by byte, reading and writing whole
// files, a scratch folder per test, and a scripted engine interface for the
// already-converted question.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "engine/ui/engine_ui.h"
#include "platform/text.h"
#include "tests/common/engine_harness.h"
#include "tests/common/scratch.h"

namespace velmo::wavtest {

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutId(Bytes& b, std::string_view id) { b.insert(b.end(), id.begin(), id.end()); }
inline uint16_t GetLe16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t GetLe32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// A "fmt " body: the 16 common bytes, then `tail` (extra size field and extra bytes, if any).
inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     const Bytes& tail = {}) {
  Bytes b;
  const auto align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  PutLe16(b, tag);
  PutLe16(b, channels);
  PutLe32(b, rate);
  PutLe32(b, align * rate);
  PutLe16(b, align);
  PutLe16(b, bits);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Counting bytes 0, 1, 2 ... (mod 251 so that no block repeats at a power of two).
inline Bytes Pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i + seed) % 251);
  return b;
}

// Builds a RIFF file chunk by chunk. Sizes are the bodies' own unless overridden; odd bodies
// get their pad byte unless told otherwise; the RIFF size is computed unless overridden.
class RiffBuilder {
 public:
  RiffBuilder& Chunk(std::string_view id, const Bytes& body) {
    return ChunkWithSize(id, body, static_cast<uint32_t>(body.size()));
  }
  RiffBuilder& ChunkWithSize(std::string_view id, const Bytes& body, uint32_t storedSize,
                             bool pad = true) {
    PutId(body_, id);
    PutLe32(body_, storedSize);
    body_.insert(body_.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) body_.push_back(0);
    return *this;
  }
  RiffBuilder& Raw(const Bytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  RiffBuilder& RiffSize(uint32_t size) {
    riffSize_ = size;
    hasRiffSize_ = true;
    return *this;
  }
  RiffBuilder& Form(std::string_view form) {
    form_ = std::string(form);
    return *this;
  }
  Bytes Build() const {
    Bytes b;
    PutId(b, "RIFF");
    PutLe32(b, hasRiffSize_ ? riffSize_ : static_cast<uint32_t>(4 + body_.size()));
    PutId(b, form_);
    b.insert(b.end(), body_.begin(), body_.end());
    return b;
  }

 private:
  Bytes body_;
  std::string form_ = "WAVE";
  uint32_t riffSize_ = 0;
  bool hasRiffSize_ = false;
};

inline Bytes ReadFile(const std::filesystem::path& p) { return testsupport::ReadBytes(p.string()); }

inline void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  testsupport::WriteBytes(p.string(), bytes);
}

// A fresh folder below VELMO_TEST_TMP for the running test.
inline std::filesystem::path ScratchDir() {
  const std::filesystem::path root = testsupport::ScratchRoot();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const auto dir = root / "wav" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::vector<std::string> ReportLinesUtf8() {
  std::vector<std::string> lines;
  for (const auto& l : engine::ConversionReport::Lines()) {
    lines.push_back(text::Utf16ToUtf8Lossy(l));
  }
  return lines;
}

// Answers the already-converted question from a script and counts how often it was asked.
using testsupport::ScriptedUI;

}  // namespace velmo::wavtest
