// Audio format numbers shared by every deliverable: the argument of Init, the type stored
// per source, the selector of the decoder and encoder factories and the first line of the
// hand-off from the shell extension to the process manager.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmo {

enum FormatCode : uint32_t {
  kFormatNone = 0,
  kFormatWav = 1,
  kFormatMp3 = 2,
  kFormatWma = 3,
  kFormatOgg = 4,
  kFormatApe = 5,
  kFormatFlac = 6,
};

constexpr bool IsValidFormat(uint32_t code) { return code >= kFormatWav && code <= kFormatFlac; }

// Target file extension for a format, with its dot; empty for an unknown code.
constexpr std::u16string_view FormatExtension(uint32_t code) {
  switch (code) {
    case kFormatWav: return u".wav";
    case kFormatMp3: return u".mp3";
    case kFormatWma: return u".wma";
    case kFormatOgg: return u".ogg";
    case kFormatApe: return u".ape";
    case kFormatFlac: return u".flac";
    default: return u"";
  }
}

// Short lower-case name used on the command line ("wav", "mp3", ...); empty when unknown.
constexpr std::string_view FormatName(uint32_t code) {
  switch (code) {
    case kFormatWav: return "wav";
    case kFormatMp3: return "mp3";
    case kFormatWma: return "wma";
    case kFormatOgg: return "ogg";
    case kFormatApe: return "ape";
    case kFormatFlac: return "flac";
    default: return "";
  }
}

// Quality codes of the converter object.
enum QualityCode : uint32_t {
  kQualityLow = 0,
  kQualityNormal = 1,
  kQualityHigh = 2,
  kQualityCustom = 3,
};

}  // namespace velmo
