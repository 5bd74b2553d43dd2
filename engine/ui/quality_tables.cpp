#include "engine/ui/quality_tables.h"

#include <array>

#include "common/format_code.h"

namespace velmo::engine::quality {
namespace {

constexpr std::array<QualityRow, 14> kMp3Rows{{
    {32, "32kbps"},   {40, "40kbps"},   {48, "48kbps"},   {56, "56kbps"},   {64, "64kbps"},
    {80, "80kbps"},   {96, "96kbps"},   {112, "112kbps"}, {128, "128kbps"}, {160, "160kbps"},
    {192, "192kbps"}, {224, "224kbps"}, {256, "256kbps"}, {320, "320kbps"},
}};

constexpr std::array<QualityRow, 21> kWmaRows{{
    {5, "5kbps"},     {6, "6kbps"},     {8, "8kbps"},     {10, "10kbps"},   {12, "12kbps"},
    {16, "16kbps"},   {20, "20kbps"},   {22, "22kbps"},   {32, "32kbps"},   {36, "36kbps"},
    {40, "40kbps"},   {44, "44kbps"},   {48, "48kbps"},   {64, "64kbps"},   {80, "80kbps"},
    {96, "96kbps"},   {128, "128kbps"}, {160, "160kbps"}, {192, "192kbps"}, {256, "256kbps"},
    {320, "320kbps"},
}};

constexpr std::array<QualityRow, 6> kOggRows{{
    {112, "112kbps"}, {128, "128kbps"}, {160, "160kbps"}, {192, "192kbps"}, {256, "256kbps"},
    {350, "350kbps"},
}};

constexpr std::array<QualityRow, 4> kApeRows{{
    {1000, "Fast"}, {2000, "Normal"}, {3000, "High"}, {4000, "Extra high"},
}};

// Level 0 carries the value 10 so that, multiplied by 1000 for the encoder, it stays apart
// from the low preset's code 0.
constexpr std::array<QualityRow, 9> kFlacRows{{
    {10, "0 (fastest)"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5 (normal)"}, {6, "6"},
    {7, "7"}, {8, "8 (highest)"},
}};

}  // namespace

std::span<const QualityRow> Table(uint32_t formatCode) {
  switch (formatCode) {
    case kFormatMp3: return kMp3Rows;
    case kFormatWma: return kWmaRows;
    case kFormatOgg: return kOggRows;
    case kFormatApe: return kApeRows;
    case kFormatFlac: return kFlacRows;
    default: return {};
  }
}

uint32_t DefaultPosition(uint32_t formatCode) {
  switch (formatCode) {
    case kFormatMp3: return 8;   // 128kbps
    case kFormatWma: return 15;  // 96kbps
    case kFormatOgg: return 1;   // 128kbps
    case kFormatApe: return 2;   // High
    case kFormatFlac: return 5;  // 5 (normal)
    default: return 0;
  }
}

bool RemembersPosition(uint32_t formatCode) {
  return formatCode == kFormatMp3 || formatCode == kFormatWma || formatCode == kFormatOgg;
}

uint32_t StartPosition(uint32_t formatCode, std::optional<uint32_t> stored) {
  if (RemembersPosition(formatCode) && stored && *stored < Table(formatCode).size()) {
    return *stored;
  }
  return DefaultPosition(formatCode);
}

bool UsesCompressionLevel(uint32_t formatCode) {
  return formatCode == kFormatApe || formatCode == kFormatFlac;
}

std::optional<uint32_t> ValueAt(uint32_t formatCode, uint32_t position) {
  const auto rows = Table(formatCode);
  if (position >= rows.size()) return std::nullopt;
  return rows[position].value;
}

std::string SliderGroupCaption(uint32_t formatCode, uint32_t position) {
  const auto rows = Table(formatCode);
  if (position >= rows.size()) return {};
  const char* lead = UsesCompressionLevel(formatCode) ? " Compression level: " : " Bitrate: ";
  return std::string(lead) + rows[position].label + " ";
}

std::string QualityGroupCaption(uint32_t formatCode) {
  return UsesCompressionLevel(formatCode) ? " Compression level: " : " Quality ";
}

bool IsAcceptedCustomValue(uint32_t formatCode, uint32_t value) {
  switch (formatCode) {
    case kFormatWav: return true;
    case kFormatMp3:
    case kFormatWma:
      for (const auto& row : Table(formatCode)) {
        if (row.value == value) return true;
      }
      return false;
    case kFormatOgg: return value >= kOggRows.front().value && value <= kOggRows.back().value;
    case kFormatApe: return value >= 1000 && value <= 4000 && value % 1000 == 0;
    case kFormatFlac: return value <= 8;
    default: return false;
  }
}

uint32_t EncoderQualityValue(uint32_t qualityCode, uint32_t customValue) {
  if (qualityCode == kQualityCustom) return customValue * 1000u;
  return qualityCode;
}

}  // namespace velmo::engine::quality
