// Text helpers shared by the tag formats: single-byte (ISO-8859-1) slots and UTF-16 payloads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo::tags {

// Record text (UTF-8) as ISO-8859-1 bytes; a character that has no single-byte form becomes
// '?', as a code-page conversion gives its default character.
std::string Latin1Lossy(std::string_view utf8);

// UTF-16 bytes in the given order to record text; an odd trailing byte is dropped and unpaired
// surrogates become U+FFFD.
std::string Utf16BytesToUtf8(std::span<const uint8_t> bytes, bool bigEndian);

// Record text as UTF-16 little-endian bytes (malformed UTF-8 becomes U+FFFD).
std::string Utf8ToUtf16LeBytes(std::string_view utf8);

// Well-formed UTF-8 from bytes that claim to be UTF-8.
std::string Utf8Lossy(std::string_view bytes);

}  // namespace velmo::tags
