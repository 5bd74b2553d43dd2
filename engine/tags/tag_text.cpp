/*
 * Converts tag text between UTF-8, single-byte ISO-8859-1 and raw UTF-16 bytes, going through the
 * platform's UTF-16 conversions.
 */
#include "engine/tags/tag_text.h"

#include "platform/text.h"

namespace velmo::tags {

std::string Latin1Lossy(std::string_view utf8) {
  if (auto exact = text::Latin1FromUtf8(utf8)) return *exact;
  // This path is taken only when the exact conversion fails. Each UTF-16 unit up to 0xFF becomes
  // that byte and any other becomes '?'; for example U+00E9 gives 0xE9, and U+20AC gives '?'.
  const std::u16string wide = text::Utf8ToUtf16Lossy(utf8);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    if (u <= 0xFF) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    // A surrogate pair is one character and gives one default character.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
    out.push_back('?');
  }
  return out;
}

std::string Utf16BytesToUtf8(std::span<const uint8_t> bytes, bool bigEndian) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  // The bound i + 1 < size drops an odd trailing byte. For the little-endian bytes 41 00, hi is
  // 0x00 and lo is 0x41, giving 'A'.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned hi = bigEndian ? bytes[i] : bytes[i + 1];
    const unsigned lo = bigEndian ? bytes[i + 1] : bytes[i];
    wide.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return text::Utf16ToUtf8Lossy(wide);
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  const std::u16string wide = text::Utf8ToUtf16Lossy(utf8);
  std::string out;
  out.reserve(wide.size() * 2);
  for (char16_t u : wide) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string Utf8Lossy(std::string_view bytes) {
  // Valid input is returned byte for byte; only malformed input goes through the lossy round trip.
  if (text::Utf8ToUtf16(bytes)) return std::string(bytes);
  return text::Utf16ToUtf8Lossy(text::Utf8ToUtf16Lossy(bytes));
}

}  // namespace velmo::tags
