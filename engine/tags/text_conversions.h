// Conversions between the record's local text (UTF-8 in this port) and the UTF-8 and UTF-16
// forms that tag formats and the engine need. All are reentrant and keep no state.
//
// Local text is UTF-8, so ToUtf8 and FromUtf8 mostly validate: a byte sequence that is not
// well-formed UTF-8 becomes U+FFFD, and characters beyond U+FFFF travel as one four-byte
// sequence (surrogate pairs are paired, never encoded half by half).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::tags {

// Local text (up to its first zero byte) to UTF-8. Returns 0 on success and -1 on failure; an
// empty text fails with "Unicode translation error 87\n" on standard error and leaves `out`
// empty. Used by the FLAC and Ogg writers for Vorbis comments.
int ToUtf8(std::string_view localText, std::string& out);

// UTF-8 bytes (up to the first zero byte) to local text. Returns 0 or -1; on failure `out` is
// left empty. The empty text converts to the empty text. Used by the FLAC and Ogg readers.
int FromUtf8(std::string_view utf8, std::string& out);

// Local text (zero-terminated) into a caller's buffer of `capacity` UTF-16 units, terminator
// included. The first unit is set to zero first, so a conversion that does not fit leaves an
// empty string (nothing is written when the capacity is 0). Returns `dest`.
char16_t* LocalToWide(char16_t* dest, const char* source, size_t capacity);

// UTF-16 text (zero-terminated) into a caller's buffer of `capacity` bytes of local text,
// terminator included; same rules as LocalToWide. Unpaired surrogates become U+FFFD.
char* WideToLocal(char* dest, const char16_t* source, size_t capacity);

}  // namespace velmo::tags
