// Everything the suite knows about a format, one row per FormatCode: its names and extension,
// how a source is recognised, the file-manager menu texts, and its quality model (bit rate or
// compression level, the custom values the slider offers, where the slider starts, which
// custom values a program may set). Every reader of format facts (source detection, the
// quality page and its tables, the filter box, velmo-convert, the converter object, the demo,
// the file-manager extension) goes through this table.
//
// Adding a format: one row in kFormats (in code order) plus its decoder and encoder files,
// which register themselves with VELMO_REGISTER_DECODER / VELMO_REGISTER_ENCODER and are named
// in engine/CMakeLists.txt together with the format's name in VELMO_BUILT_FORMATS.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/format_code.h"
#include "common/settings_keys.h"

namespace velmo {

// What the custom quality value of a format means.
enum class QualityKind : uint8_t {
  kNone,              // no quality choice (WAV)
  kBitrate,           // kbit/s
  kCompressionLevel,  // a level of the lossless coder
};

// One slider position of the quality page.
struct QualityRow {
  uint32_t value;     // custom value: kbit/s for bit rates, the level for compression levels
  const char* label;  // what the user sees for this position
};

// Which custom values the converter object's SetBitrate accepts for a target.
enum class CustomValueRule : uint8_t {
  kAnything,    // any value, and none is kept (no quality choice)
  kTableValue,  // exactly one of the rows' values
  kRange,       // any value from customMin to customMax
};

struct FormatFacts {
  FormatCode code;
  std::string_view name;          // lower-case short name: "mp3" (command line, demo)
  std::u16string_view extension;  // target extension with its dot: ".mp3"
  // True when the extension alone makes a file a source of this format; false when the
  // content decides (a RIFF file's format tag, see riffFormatTag).
  bool extensionDecides;
  uint16_t riffFormatTag;  // a RIFF WAVE file with this format tag is this format; 0: none

  // File-manager extension: verb, menu text and help text of the format's menu entry.
  std::string_view verb;
  std::string_view menuText;
  std::string_view helpText;

  QualityKind quality;
  std::span<const QualityRow> rows;  // slider positions in order; empty without quality choice
  uint32_t defaultPosition;          // slider start when nothing usable is stored
  const char* positionKey;           // per-user value remembering the slider; nullptr: fixed
  CustomValueRule customRule;
  uint32_t customMin;  // kRange only
  uint32_t customMax;
};

// ---- Quality rows ----------------------------------------------------------------------

inline constexpr std::array<QualityRow, 14> kMp3Bitrates{{
    {32, "32kbps"},   {40, "40kbps"},   {48, "48kbps"},   {56, "56kbps"},   {64, "64kbps"},
    {80, "80kbps"},   {96, "96kbps"},   {112, "112kbps"}, {128, "128kbps"}, {160, "160kbps"},
    {192, "192kbps"}, {224, "224kbps"}, {256, "256kbps"}, {320, "320kbps"},
}};

inline constexpr std::array<QualityRow, 21> kWmaBitrates{{
    {5, "5kbps"},     {6, "6kbps"},     {8, "8kbps"},     {10, "10kbps"},   {12, "12kbps"},
    {16, "16kbps"},   {20, "20kbps"},   {22, "22kbps"},   {32, "32kbps"},   {36, "36kbps"},
    {40, "40kbps"},   {44, "44kbps"},   {48, "48kbps"},   {64, "64kbps"},   {80, "80kbps"},
    {96, "96kbps"},   {128, "128kbps"}, {160, "160kbps"}, {192, "192kbps"}, {256, "256kbps"},
    {320, "320kbps"},
}};

inline constexpr std::array<QualityRow, 6> kOggBitrates{{
    {112, "112kbps"}, {128, "128kbps"}, {160, "160kbps"}, {192, "192kbps"}, {256, "256kbps"},
    {350, "350kbps"},
}};

inline constexpr std::array<QualityRow, 4> kApeLevels{{
    {1000, "Fast"}, {2000, "Normal"}, {3000, "High"}, {4000, "Extra high"},
}};

// Level 0's value is explained where the FLAC writer reads it (CFLACEncoder::CompressionLevel).
inline constexpr std::array<QualityRow, 9> kFlacLevels{{
    {10, "0 (fastest)"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5 (normal)"}, {6, "6"},
    {7, "7"}, {8, "8 (highest)"},
}};

// ---- The table -------------------------------------------------------------------------

inline constexpr std::array<FormatFacts, 6> kFormats{{
    {kFormatWav, "wav", u".wav", false, 0x0001,  // PCM
     "towav", "Convert to WAV...", "Convert file(s) to Microsoft Wave Audio format (WAV)...",
     QualityKind::kNone, {}, 0, nullptr, CustomValueRule::kAnything, 0, 0},
    {kFormatMp3, "mp3", u".mp3", true, 0x0055,  // MPEG Layer-3 inside RIFF
     "tomp3", "Convert to MP3...", "Convert file(s) to MPEG Layer-3 format (MP3)...",
     QualityKind::kBitrate, kMp3Bitrates, 8, settings::kTwkMP3, CustomValueRule::kTableValue, 0, 0},
    {kFormatWma, "wma", u".wma", true, 0,
     "towma", "Convert to WMA...", "Convert file(s) to Windows Media Audio format (WMA)...",
     QualityKind::kBitrate, kWmaBitrates, 15, settings::kTwkWMA, CustomValueRule::kTableValue, 0, 0},
    {kFormatOgg, "ogg", u".ogg", true, 0,
     "toogg", "Convert to OGG...", "Convert file(s) to OGG Vorbis Audio Format (OGG)...",
     QualityKind::kBitrate, kOggBitrates, 1, settings::kTwkOGG, CustomValueRule::kRange, 112, 350},
    {kFormatApe, "ape", u".ape", true, 0,
     "toape", "Convert to APE (Lossless)...", "Convert file(s) to Monkey's Audio Format (APE)...",
     QualityKind::kCompressionLevel, kApeLevels, 2, nullptr, CustomValueRule::kTableValue, 0, 0},
    // SetBitrate takes FLAC levels 0 to 8 as they are.
    {kFormatFlac, "flac", u".flac", true, 0,
     "toflac", "Convert to FLAC (Lossless)...",
     "Convert file(s) to FLAC (Free Lossless Audio Coding) Audio Format...",
     QualityKind::kCompressionLevel, kFlacLevels, 5, nullptr, CustomValueRule::kRange, 0, 8},
}};

// Rows sit at index code - 1, so a code finds its row without a search.
constexpr bool FormatRowsInCodeOrder() {
  for (size_t i = 0; i < kFormats.size(); ++i) {
    if (kFormats[i].code != i + 1) return false;
  }
  return true;
}
static_assert(FormatRowsInCodeOrder(), "kFormats rows must be in FormatCode order from 1");

// A row agrees with itself: the extension is "." + name, the verb "to" + name, a format with a
// quality choice has rows and a default position among them, and one without has neither.
constexpr bool FormatRowIsConsistent(const FormatFacts& f) {
  if (f.extension.size() != f.name.size() + 1 || f.extension[0] != u'.') return false;
  for (size_t i = 0; i < f.name.size(); ++i) {
    if (f.extension[i + 1] != static_cast<char16_t>(f.name[i])) return false;
  }
  if (f.verb.size() != f.name.size() + 2 || f.verb.substr(0, 2) != "to" ||
      f.verb.substr(2) != f.name) {
    return false;
  }
  if (f.quality == QualityKind::kNone) {
    return f.rows.empty() && f.positionKey == nullptr &&
           f.customRule == CustomValueRule::kAnything;
  }
  return !f.rows.empty() && f.defaultPosition < f.rows.size() &&
         f.customRule != CustomValueRule::kAnything &&
         (f.customRule != CustomValueRule::kRange || f.customMin <= f.customMax);
}
constexpr bool FormatRowsAreConsistent() {
  for (const FormatFacts& f : kFormats) {
    if (!FormatRowIsConsistent(f)) return false;
  }
  return true;
}
static_assert(FormatRowsAreConsistent(), "a kFormats row contradicts itself");

// The highest format code; arrays indexed by FormatCode have kFormatSlots entries.
inline constexpr uint32_t kLastFormat = static_cast<uint32_t>(kFormats.size());
inline constexpr size_t kFormatSlots = kFormats.size() + 1;

constexpr bool IsValidFormat(uint32_t code) { return code >= 1 && code <= kLastFormat; }

// The row of a format, or nullptr for an unknown code.
constexpr const FormatFacts* FindFormat(uint32_t code) {
  return IsValidFormat(code) ? &kFormats[code - 1] : nullptr;
}

// The row whose name is `name` ("mp3"), or nullptr.
constexpr const FormatFacts* FindFormatByName(std::string_view name) {
  for (const FormatFacts& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Target file extension for a format, with its dot; empty for an unknown code.
constexpr std::u16string_view FormatExtension(uint32_t code) {
  const FormatFacts* f = FindFormat(code);
  return f ? f->extension : std::u16string_view();
}

// Short lower-case name used on the command line ("wav", "mp3", ...); empty when unknown.
constexpr std::string_view FormatName(uint32_t code) {
  const FormatFacts* f = FindFormat(code);
  return f ? f->name : std::string_view();
}

}  // namespace velmo
