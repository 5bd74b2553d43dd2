// Writes velmo-convert's bash completion from its template, with the format names, the source
// extensions and each format's --bitrate values filled in from the format table, so the
// completion and the program never disagree.
//   velmo-completion-gen TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "common/format_table.h"

namespace {

using velmo::CustomValueRule;
using velmo::FormatFacts;
using velmo::kFormats;

// A range this short is offered value by value; a longer one by the slider's own values.
constexpr uint32_t kMaxRangeListed = 16;

std::string Names() {
  std::string out;
  for (const FormatFacts& f : kFormats) out += (out.empty() ? "" : " ") + std::string(f.name);
  return out;
}

// "wav|WAV|mp3|MP3|...": the extensions a source is looked for by, in both cases.
std::string ExtensionPattern() {
  std::string out;
  for (const FormatFacts& f : kFormats) {
    std::string lower;
    for (const char16_t c : f.extension.substr(1)) lower += static_cast<char>(c);
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(c - ('a' <= c && c <= 'z' ? 'a' - 'A' : 0));
    out += (out.empty() ? "" : "|") + lower + "|" + upper;
  }
  return out;
}

std::string CustomValues(const FormatFacts& f) {
  std::string out;
  const auto add = [&](uint32_t v) { out += (out.empty() ? "" : " ") + std::to_string(v); };
  if (f.customRule == CustomValueRule::kRange && f.customMax - f.customMin <= kMaxRangeListed) {
    for (uint32_t v = f.customMin; v <= f.customMax; ++v) add(v);
  } else if (f.customRule != CustomValueRule::kAnything) {
    for (const velmo::QualityRow& row : f.rows) {
      if (f.customRule == CustomValueRule::kTableValue ||
          (row.value >= f.customMin && row.value <= f.customMax)) {
        add(row.value);
      }
    }
  }
  return out;
}

// One case arm per format with custom values: "mp3) values='32 40 ...' ;;", indented.
std::string BitrateCases() {
  std::string out;
  for (const FormatFacts& f : kFormats) {
    const std::string values = CustomValues(f);
    if (values.empty()) continue;
    out += std::string(16, ' ') + std::string(f.name) + ") values='" + values + "' ;;\n";
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& marker, const std::string& value) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmo-completion-gen TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "velmo-completion-gen: cannot read %s\n", argv[1]);
    return 1;
  }
  ReplaceAll(text, "@BITRATE_CASES@\n", BitrateCases());
  ReplaceAll(text, "@FORMATS@", Names());
  ReplaceAll(text, "@EXTENSIONS@", ExtensionPattern());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "velmo-completion-gen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
