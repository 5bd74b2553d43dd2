/*
 * Converts text between UTF-8 and UTF-16, with strict forms that return nullopt on bad input,
 * lossy forms that put U+FFFD in its place, path forms that keep undecodable bytes, a
 * terminal-escaping form and Latin-1 helpers. Every public function loops over its input, calling
 * one of the private decoders (DecodeUtf8 or DecodeUtf16) to read a code point and one of the
 * encoders (AppendUtf16 or AppendUtf8) to write it. The decoders advance the shared index
 * themselves, even on failure, which is what lets the lossy and path forms resume at the very next
 * byte or unit.
 */
#include "platform/text.h"

#include <cstdint>

namespace velmo::text {
namespace {

// U+FFFD, the Unicode replacement character, written by the lossy forms and ForTerminal wherever
// decoding fails.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence starting at `i`; advances `i`. Returns false on a malformed,
// overlong or surrogate sequence (then `i` has moved past the first byte only).
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& cp) {
  // A byte below 0x80 is ASCII and is its own code point.
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  // `min` is the smallest code point that needs `len` bytes, so that overlong forms can be
  // rejected: C0 80 decodes to 0, below 0x80, and fails.
  int len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return false;
  }
  // A sequence cut short by the end of the input fails before any continuation byte is read.
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return false;
  }
  // Each continuation byte must be 10xxxxxx and adds six bits; E2 82 AC gives 0x2, then 0x82, then
  // 0x20AC.
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Also rejects leads like F5 whose value passes 0x10FFFF, and the surrogate range, so decoded
  // values are always scalar values.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += static_cast<size_t>(len);
  return true;
}

// Expects a value no higher than 0x10FFFF. For U+1F600, 0xF600 remains after subtracting, giving
// D800+0x3D = D83D and DC00+0x200 = DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The byte count follows the value's range; Latin-1 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point from UTF-16 at `i`; false for an unpaired surrogate.
bool DecodeUtf16(std::u16string_view s, size_t& i, char32_t& cp) {
  // `i` moves past the first unit even when decoding fails, so callers resume at the next unit.
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    cp = u;
    return true;
  }
  // Only a high surrogate directly followed by a low one forms a pair; a lone low or trailing high
  // surrogate fails.
  if (u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A code point never takes more UTF-16 units than UTF-8 bytes, so this reserve is always enough.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!DecodeUtf8(utf8, i, cp)) return std::nullopt;
    AppendUtf16(out, cp);
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp = 0;
    if (!DecodeUtf16(utf16, i, cp)) return std::nullopt;
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    // One U+FFFD per failed lead byte: a truncated E2 82 at the end gives two.
    if (!DecodeUtf8(utf8, i, cp)) cp = kReplacement;
    AppendUtf16(out, cp);
  }
  return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp = 0;
    if (!DecodeUtf16(utf16, i, cp)) cp = kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string PathFromLocal(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // Kept because DecodeUtf8 has already advanced `i` when it fails.
    const size_t at = i;
    char32_t cp = 0;
    if (DecodeUtf8(bytes, i, cp)) {
      AppendUtf16(out, cp);
    } else {
      // DecodeUtf8 moved past the first byte only: that byte is carried as a lone unit.
      out.push_back(static_cast<char16_t>(0xDC00 | static_cast<uint8_t>(bytes[at])));
    }
  }
  return out;
}

std::optional<std::string> PathToLocal(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    // Read before DecodeUtf16 moves `i`.
    const char16_t unit = path[i];
    char32_t cp = 0;
    if (DecodeUtf16(path, i, cp)) {
      AppendUtf8(out, cp);
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out.push_back(static_cast<char>(unit & 0xFF));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string ForTerminal(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    if (!DecodeUtf16(text, i, cp)) cp = kReplacement;
    // C0 (below 0x20), DEL (0x7F) and C1 (0x80..0x9F), all at most 0x9F, so two hex digits
    // suffice: ESC becomes \x1B.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      switch (cp) {
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        default: {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\x";
          out.push_back(kHex[(cp >> 4) & 0xF]);
          out.push_back(kHex[cp & 0xF]);
        }
      }
      // An escaped control character is never also written as UTF-8.
      continue;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  // The cast through uint8_t keeps a byte such as 0xE9 from widening as a negative char.
  for (char c : latin1) AppendUtf8(out, static_cast<uint8_t>(c));
  return out;
}

std::optional<std::string> Latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    // Malformed input or any character above U+00FF gives nullopt; the rest map one byte each.
    if (!DecodeUtf8(utf8, i, cp) || cp > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(cp));
  }
  return out;
}

}  // namespace velmo::text
