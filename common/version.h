// Version literal shown in captions and stored as the encoder tag when a source names none.
#pragma once

namespace velmo {

inline constexpr const char kVersionLiteral[] = "Velmora Audio Converter 3.12";
inline constexpr const char16_t kVersionLiteralW[] = u"Velmora Audio Converter 3.12";
// Caption of the message boxes of the programs outside the engine and of the batch report.
inline constexpr const char kProductCaption[] = "Velmora Audio Converter";
inline constexpr const char16_t kProductCaptionW[] = u"Velmora Audio Converter";

}  // namespace velmo
