// Audio format numbers shared by every deliverable: the argument of Init, the type stored
// per source, the selector of the decoder and encoder factories and the first line of the
// hand-off from the shell extension to the process manager.
#pragma once

#include <cstdint>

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

// Names, extensions, quality rows and the other facts of each format: common/format_table.h.

// Quality codes of the converter object.
enum QualityCode : uint32_t {
  kQualityLow = 0,
  kQualityNormal = 1,
  kQualityHigh = 2,
  kQualityCustom = 3,
};

}  // namespace velmo
