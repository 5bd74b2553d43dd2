// The quality model of the settings page, read from the format table: per target format the
// custom values a slider can pick (bit rates in kbit/s or compression levels), their labels,
// the slider's start position, the captions shown for a position, and the single number an
// encoder receives.
// No window code here: the converter object and the MP3 writer use it too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/format_table.h"

namespace velmo::engine::quality {

using ::velmo::QualityRow;  // one slider position: custom value and label

// The rows of a target format in slider order; empty for WAV and unknown codes.
std::span<const QualityRow> Table(uint32_t formatCode);

// The position the slider starts at when nothing (usable) is stored.
uint32_t DefaultPosition(uint32_t formatCode);

// True for the formats whose slider position is remembered between runs (MP3, WMA, OGG).
bool RemembersPosition(uint32_t formatCode);

// The start position: the stored one for MP3, WMA and OGG when it lies inside the table,
// else the default (a hand-edited value the slider cannot show opens at the default).
uint32_t StartPosition(uint32_t formatCode, std::optional<uint32_t> stored);

// APE and FLAC choose a compression level rather than a bit rate.
bool UsesCompressionLevel(uint32_t formatCode);

// Caption of the slider's group box for a position: " Bitrate: 128kbps " or
// " Compression level: High "; empty for WAV.
std::string SliderGroupCaption(uint32_t formatCode, uint32_t position);

// Caption of the quality group box: " Compression level: " for APE and FLAC, else " Quality ".
std::string QualityGroupCaption(uint32_t formatCode);

// The custom value at a position, or nullopt outside the table.
std::optional<uint32_t> ValueAt(uint32_t formatCode, uint32_t position);

// Whether the converter object's SetBitrate accepts a custom value for a target format
// (MP3 and WMA: a table value; OGG: any value in the table's range; APE: a multiple of 1000
// from 1000 to 4000; FLAC: 0 to 8; WAV: anything, which is not kept).
bool IsAcceptedCustomValue(uint32_t formatCode, uint32_t value);

// The number an encoder's configuration receives: the preset code 0..2 itself, or the custom
// value times 1000 for the custom code.
uint32_t EncoderQualityValue(uint32_t qualityCode, uint32_t customValue);

}  // namespace velmo::engine::quality
