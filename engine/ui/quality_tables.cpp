/*
 * Answers the settings page's quality questions for a target format by looking it up with
 * FindFormat and reading its FormatFacts: slider rows, default position, remembered-position key,
 * quality kind and custom-value rule. An unknown format code has no rows, default 0, no remembered
 * position and no accepted custom value.
 */
#include "engine/ui/quality_tables.h"

#include "common/format_table.h"
#include "engine/encoders/quality_value.h"

namespace velmo::engine::quality {

std::span<const QualityRow> Table(uint32_t formatCode) {
  const FormatFacts* f = FindFormat(formatCode);
  return f ? f->rows : std::span<const QualityRow>();
}

uint32_t DefaultPosition(uint32_t formatCode) {
  const FormatFacts* f = FindFormat(formatCode);
  return f ? f->defaultPosition : 0;
}

bool RemembersPosition(uint32_t formatCode) {
  const FormatFacts* f = FindFormat(formatCode);
  return f && f->positionKey != nullptr;
}

uint32_t StartPosition(uint32_t formatCode, std::optional<uint32_t> stored) {
  // A stored position is used only when the format remembers positions and the position indexes a
  // row; e.g. a stored 9 for a five-row table falls back to DefaultPosition.
  if (RemembersPosition(formatCode) && stored && *stored < Table(formatCode).size()) {
    return *stored;
  }
  return DefaultPosition(formatCode);
}

bool UsesCompressionLevel(uint32_t formatCode) {
  const FormatFacts* f = FindFormat(formatCode);
  return f && f->quality == QualityKind::kCompressionLevel;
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
  const FormatFacts* f = FindFormat(formatCode);
  if (f == nullptr) return false;
  // An enum value outside the three cases leaves the switch and reaches the final false.
  switch (f->customRule) {
    case CustomValueRule::kAnything: return true;
    case CustomValueRule::kRange: return value >= f->customMin && value <= f->customMax;
    // The table rule is a linear scan of the format's rows for an exact value match.
    case CustomValueRule::kTableValue:
      for (const auto& row : f->rows) {
        if (row.value == value) return true;
      }
      return false;
  }
  return false;
}

uint32_t EncoderQualityValue(uint32_t qualityCode, uint32_t customValue) {
  return QualityValue::FromChoice(qualityCode, customValue).EncoderNumber();
}

}  // namespace velmo::engine::quality
