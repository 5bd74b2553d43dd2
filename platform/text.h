// Conversions between UTF-8 (the local text of this port) and UTF-16 (paths and strings inside
// the engine). Surrogate pairs are paired correctly in both directions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::text {

// Strict conversions: nullopt when the input is not well-formed (a file name that is not valid
// UTF-8 cannot be represented as a UTF-16 engine path).
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);

// Lenient conversions for display and report lines: bad sequences become U+FFFD.
std::u16string Utf8ToUtf16Lossy(std::string_view utf8);
std::string Utf16ToUtf8Lossy(std::u16string_view utf16);

// File-system paths. A Linux file name is bytes: valid UTF-8 becomes its UTF-16 form, and
// every byte that cannot be decoded (0x80..0xFF) becomes the lone code unit U+DC80..U+DCFF, so
// any name travels through UTF-16 and back unchanged and two different names never become
// one. PathToLocal turns those units back into their bytes; it fails only for UTF-16 that no
// file name can give (another lone surrogate).
std::u16string PathFromLocal(std::string_view bytes);
std::optional<std::string> PathToLocal(std::u16string_view path);

// Text to show a person on a terminal: lone code units (undecodable name bytes) as U+FFFD,
// control characters (C0, DEL, C1) written as escapes such as \n, \t or \x1B, so a name
// can neither break a line nor drive the terminal.
std::string ForTerminal(std::u16string_view text);

// ISO-8859-1 (single-byte tag text) to and from UTF-8. Latin1FromUtf8 fails when a character
// lies above U+00FF or the input is malformed.
std::string Latin1ToUtf8(std::string_view latin1);
std::optional<std::string> Latin1FromUtf8(std::string_view utf8);

}  // namespace velmo::text
