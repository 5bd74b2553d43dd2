#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmo::cli {
namespace {

constexpr size_t kPercentSlot = 4;  // "100%"
constexpr size_t kSpeedSlot = 7;    // "9999.9x"
constexpr size_t kLeftSlot = 9;     // "9:59 left"; longer times take columns from the name
constexpr double kMaxSpeed = 9999.9;
constexpr double kMaxSecondsLeft = 100.0 * 3600.0;  // beyond this an estimate means nothing
constexpr size_t kMinBar = 8;
constexpr size_t kMaxBar = 40;
constexpr size_t kMinName = 5;
constexpr size_t kNameFirst = 30;  // the name's share before the bar grows
constexpr size_t kMaxName = 60;
constexpr size_t kEchoRoom = 2;  // "^C"
constexpr const char kEllipsis[] = "\u2026";  // …
constexpr const char kFull[] = "\u2501";   // ━
constexpr const char kHalf[] = "\u2578";   // ╸
constexpr const char kEmpty[] = "\u2500";  // ─
constexpr const char kDone[] = "\033[32m";
constexpr const char kDim[] = "\033[2m";
constexpr const char kReset[] = "\033[0m";

struct Range {
  char32_t first;
  char32_t last;
};

// Characters a terminal draws over no column of their own: combining marks, zero-width
// spaces and joiners, direction marks, variation selectors, conjoining Hangul vowels.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},   {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},
    {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E},   {0x1160, 0x11FF},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x20D0, 0x20FF},
    {0x302A, 0x302D},   {0x3099, 0x309A},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters (Unicode's EastAsianWidth W and F), which take two
// columns: Hangul, CJK ideographs, kana, fullwidth forms, and emoji drawn as pictures.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= (it - 1)->last;
}

size_t CharColumns(char32_t c) {
  if (InRanges(kZeroWidth, c)) return 0;
  return InRanges(kWide, c) ? 2 : 1;
}

// One character of UTF-8 text: where it starts and the columns it takes.
struct Glyph {
  size_t start;
  size_t columns;
};

// Splits UTF-8 text into characters; a byte that starts no valid sequence is one character of
// one column, as the replacement mark a terminal draws for it.
std::vector<Glyph> Glyphs(const std::string& text) {
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC2 && lead <= 0xF4) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      c = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if ((next & 0xC0) != 0x80) {
          length = 1;
          c = 0xFFFD;
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
    } else if (lead >= 0x80) {
      c = 0xFFFD;
    }
    glyphs.push_back({i, CharColumns(c)});
    i += length;
  }
  return glyphs;
}

// The last `columns` columns of `name`, with an ellipsis (one column) in front when it was cut.
std::string TailOf(const std::string& name, size_t columns) {
  if (TerminalColumns(name) <= columns) return name;
  if (columns == 0) return std::string();
  const std::vector<Glyph> glyphs = Glyphs(name);
  size_t used = 0;
  size_t first = glyphs.size();
  while (first > 0 && used + glyphs[first - 1].columns <= columns - 1) {
    used += glyphs[--first].columns;
  }
  // Marks whose character was cut away go with it.
  while (first < glyphs.size() && glyphs[first].columns == 0) ++first;
  return kEllipsis + (first < glyphs.size() ? name.substr(glyphs[first].start) : std::string());
}

// The first `columns` columns of plain `text`.
std::string HeadOf(const std::string& text, size_t columns) {
  size_t used = 0;
  for (const Glyph& glyph : Glyphs(text)) {
    if (used + glyph.columns > columns) return text.substr(0, glyph.start);
    used += glyph.columns;
  }
  return text;
}

std::string PadRight(const std::string& text, size_t columns) {
  const size_t have = TerminalColumns(text);
  return have < columns ? text + std::string(columns - have, ' ') : text;
}

std::string PadLeft(const std::string& text, size_t columns) {
  const size_t have = TerminalColumns(text);
  return have < columns ? std::string(columns - have, ' ') + text : text;
}

size_t Overflow(const std::string& piece, size_t slot) {
  const size_t have = TerminalColumns(piece);
  return have > slot ? have - slot : 0;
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
  for (const Glyph& glyph : Glyphs(text)) n += glyph.columns;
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

std::u16string DisplayName(const std::u16string& path, const std::vector<std::u16string>& roots) {
  const size_t slash = path.find_last_of(u'/');
  std::u16string best = slash == std::u16string::npos ? path : path.substr(slash + 1);
  size_t bestRoot = 0;
  for (std::u16string root : roots) {
    while (!root.empty() && root.back() == u'/') root.pop_back();
    // A folder given holds the file when the path goes on with a separator after it.
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != u'/' || (bestRoot > 0 && root.size() <= bestRoot)) {
      continue;
    }
    const size_t start = path.find_first_not_of(u'/', root.size());
    if (start == std::u16string::npos) continue;
    best = path.substr(start);
    bestRoot = std::max<size_t>(root.size(), 1);
  }
  return best.empty() ? path : best;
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

namespace {

ProgressLayout LayoutForRoom(size_t room, uint32_t count) {
  ProgressLayout layout;
  layout.room = room;
  layout.countWidth = 2 * std::to_string(std::max<uint32_t>(count, 1)).size() + 3;
  // Columns taken by everything but the name and the bar, each piece with its space before.
  const auto fixed = [&](bool withSpeed) {
    return layout.countWidth + 1 + kPercentSlot + (withSpeed ? 1 + kSpeedSlot : 0) + 1 +
           kLeftSlot;
  };
  const bool bar = fixed(false) + 1 + kMinName + 1 + kMinBar <= layout.room;
  layout.speed = fixed(true) + 1 + kMinName + 1 + kMinBar <= layout.room;
  const size_t rest = layout.room > fixed(layout.speed) + 1 ? layout.room - fixed(layout.speed) - 1 : 0;
  if (!bar) {
    layout.nameRoom = rest;
    return layout;
  }
  // The name has its share first, then the bar grows to its most, then the name again.
  const size_t both = rest - 1;
  layout.nameRoom = std::min(kNameFirst, both - kMinBar);
  layout.barWidth = std::min(kMaxBar, both - layout.nameRoom);
  layout.nameRoom = std::min(kMaxName, both - layout.barWidth);
  return layout;
}

}  // namespace

ProgressLayout ChooseLayout(size_t columns, uint32_t count) {
  const size_t room = columns > 1 ? columns - 1 : 0;
  // Two more columns are kept free where that costs no piece of the line and none of the
  // name's first share: the terminal echoes Ctrl+C as "^C" after the line, and there it does
  // not wrap onto a line of its own.
  const ProgressLayout full = LayoutForRoom(room, count);
  if (room <= kEchoRoom) return full;
  const ProgressLayout spared = LayoutForRoom(room - kEchoRoom, count);
  const bool samePieces =
      spared.speed == full.speed && (spared.barWidth > 0) == (full.barWidth > 0);
  return samePieces && spared.nameRoom >= std::min(full.nameRoom, kNameFirst) ? spared : full;
}

std::string FormatProgressLine(const ProgressState& state, const ProgressLayout& layout,
                               bool colour) {
  // "[3/120]" padded after, so the name starts in the same column for every file.
  const std::string count = PadRight(
      "[" + std::to_string(state.index) + "/" + std::to_string(state.count) + "]", layout.countWidth);
  const std::string percent =
      PadLeft(std::to_string(std::min<uint32_t>(state.filePercent, 100)) + "%", kPercentSlot);
  std::string speed;
  if (state.speed && *state.speed > 0 && std::isfinite(*state.speed)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1fx", std::min(*state.speed, kMaxSpeed));
    speed = buffer;
  }
  speed = PadLeft(speed, kSpeedSlot);
  // A count wider than its slot (more files than the layout was chosen for) takes its columns
  // from the name; everything else fits its slot, so the bar stays put.
  const size_t overflow = Overflow(count, layout.countWidth);
  const size_t nameRoom = layout.nameRoom > overflow ? layout.nameRoom - overflow : 0;

  std::string line = count + " " + PadRight(TailOf(state.name, nameRoom), nameRoom) + " " + percent;
  if (layout.barWidth > 0) line += " " + Bar(state.filePercent, layout.barWidth, colour);
  if (layout.speed) line += " " + speed;
  if (state.secondsLeft && *state.secondsLeft < kMaxSecondsLeft) {
    // "1:02:03 left" is wider than its slot: without spare room it goes without the word.
    const std::string time = FormatDuration(*state.secondsLeft);
    const size_t used = VisibleColumns(line) + 1;
    if (used + time.size() + 5 <= layout.room || time.size() + 5 <= kLeftSlot) {
      line += " " + time + " left";
    } else if (used + time.size() <= layout.room || time.size() <= kLeftSlot) {
      line += " " + time;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (layout.barWidth == 0 && TerminalColumns(line) > layout.room) {
    // Narrower than even the shortest form: cut at the edge rather than wrap.
    line = HeadOf(line, layout.room);
  }
  return line;
}

std::string FormatProgressLine(const ProgressState& state, size_t columns, bool colour) {
  return FormatProgressLine(state, ChooseLayout(columns, state.count), colour);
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
