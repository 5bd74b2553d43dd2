#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmo::cli {
namespace {

constexpr size_t kMinBar = 8;
constexpr size_t kMaxBar = 40;
constexpr size_t kMinName = 5;
constexpr const char kFull[] = "\u2501";   // ━
constexpr const char kHalf[] = "\u2578";   // ╸
constexpr const char kEmpty[] = "\u2500";  // ─
constexpr const char kDone[] = "\033[32m";
constexpr const char kDim[] = "\033[2m";
constexpr const char kReset[] = "\033[0m";

// The last `columns` characters of `name`, with "..." in front when it was cut.
std::string TailOf(const std::string& name, size_t columns) {
  if (TerminalColumns(name) <= columns) return name;
  if (columns <= 3) return std::string(columns, '.');
  size_t keep = columns - 3;
  size_t cut = name.size();
  while (cut > 0 && keep > 0) {
    --cut;
    // Step back over continuation bytes so a character is never split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    --keep;
  }
  return "..." + name.substr(cut);
}

// The first `columns` characters of `text`.
std::string HeadOf(const std::string& text, size_t columns) {
  size_t end = 0;
  for (size_t n = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && n++ == columns) break;
  }
  return text.substr(0, end);
}

std::string Bar(uint32_t percent, size_t width, bool colour) {
  const double cells = std::min<uint32_t>(percent, 100) * static_cast<double>(width) / 100.0;
  const auto full = static_cast<size_t>(cells);
  const bool half = full < width && cells - static_cast<double>(full) >= 0.5;
  std::string out;
  if (colour) out += kDone;
  for (size_t i = 0; i < full; ++i) out += kFull;
  if (half) out += kHalf;
  if (colour) out += std::string(kReset) + kDim;
  for (size_t i = full + (half ? 1 : 0); i < width; ++i) out += kEmpty;
  if (colour) out += kReset;
  return out;
}

}  // namespace

size_t TerminalColumns(const std::string& text) {
  size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

size_t VisibleColumns(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    plain += text[i];
  }
  return TerminalColumns(plain);
}

std::string FormatDuration(double seconds) {
  const auto total = static_cast<long long>(std::max(0.0, std::round(seconds)));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
  }
  return buffer;
}

std::string FormatProgressLine(const ProgressState& state, size_t columns, bool colour) {
  const size_t room = columns > 1 ? columns - 1 : 0;
  const std::string count = "[" + std::to_string(state.index) + "/" + std::to_string(state.count) + "]";
  const std::string percent = std::to_string(std::min<uint32_t>(state.filePercent, 100)) + "%";
  std::string speed;
  if (state.speed && *state.speed > 0 && std::isfinite(*state.speed)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1fx", std::min(*state.speed, 99999.0));
    speed = buffer;
  }
  const std::string left =
      state.secondsLeft ? FormatDuration(*state.secondsLeft) + " left" : std::string();

  // Columns taken by everything but the name and the bar, each piece with its space before.
  auto fixed = [&](bool withSpeed) {
    size_t n = count.size() + 1 + percent.size();
    if (withSpeed && !speed.empty()) n += 1 + speed.size();
    if (!left.empty()) n += 1 + left.size();
    return n;
  };
  const size_t nameColumns = TerminalColumns(state.name);
  bool withSpeed = true;
  bool withBar = true;
  const size_t minName = std::min(kMinName, nameColumns);
  if (fixed(true) + 1 + minName + 1 + kMinBar > room) withSpeed = false;
  if (fixed(false) + 1 + minName + 1 + kMinBar > room) withBar = false;
  const size_t rest = room > fixed(withSpeed) ? room - fixed(withSpeed) : 0;
  // The name takes what it needs, leaving the bar its least; the bar takes what is left.
  size_t nameRoom = rest > 0 ? rest - 1 : 0;
  if (withBar) nameRoom = std::min(nameColumns, rest - 2 - kMinBar);
  const size_t barWidth = withBar ? std::min(kMaxBar, rest - 2 - nameRoom) : 0;

  std::string line = count;
  line += " " + TailOf(state.name, nameRoom);
  line += " " + percent;
  if (withBar) line += " " + Bar(state.filePercent, barWidth, colour);
  if (withSpeed && !speed.empty()) line += " " + speed;
  if (!left.empty()) line += " " + left;
  if (!withBar && TerminalColumns(line) > room) {
    // Narrower than even the shortest form: cut at the edge rather than wrap.
    line = HeadOf(line, room);
  }
  return line;
}

std::string FormatSummaryLine(uint32_t files, size_t problems, double seconds) {
  std::string line = std::to_string(files) + (files == 1 ? " file" : " files");
  if (problems == 0) return line + " converted in " + FormatDuration(seconds) + ".";
  return line + ", " + std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
         " listed above, in " + FormatDuration(seconds) + ".";
}

std::optional<double> EstimateSecondsLeft(double doneShare, double elapsedSeconds) {
  if (doneShare <= 0.0 || elapsedSeconds < 0.5) return std::nullopt;
  if (doneShare >= 1.0) return 0.0;
  return elapsedSeconds * (1.0 - doneShare) / doneShare;
}

}  // namespace velmo::cli
