/*
 * Converts between local text and UTF-8 or UTF-16. Because local text is UTF-8 here, each
 * conversion is a lossy round trip through UTF-16 that makes the text well-formed. Allocation
 * failure is caught and turned into an empty result.
 */
#include "engine/tags/text_conversions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/text.h"

namespace velmo::tags {
namespace {

// The error number the platform's conversion reports for an empty input.
constexpr int kInvalidParameterError = 87;

// Cuts the text at its first zero byte, so text from zero-terminated fields stops where a C string
// would.
std::string_view UpToZero(std::string_view s) {
  const size_t zero = s.find('\0');
  return zero == std::string_view::npos ? s : s.substr(0, zero);
}

// Local text in this port is UTF-8 already; converting it means making it well-formed.
std::string NormalizedUtf8(std::string_view s) {
  return text::Utf16ToUtf8Lossy(text::Utf8ToUtf16Lossy(s));
}

}  // namespace

int ToUtf8(std::string_view localText, std::string& out) {
  out.clear();
  const std::string_view source = UpToZero(localText);
  // Only ToUtf8 treats empty input as a failure, including text whose first byte is zero. FromUtf8
  // returns 0 with an empty result for the same input.
  if (source.empty()) {
    std::fprintf(stderr, "Unicode translation error %d\n", kInvalidParameterError);
    return -1;
  }
  try {
    out = NormalizedUtf8(source);
  } catch (const std::bad_alloc&) {
    out.clear();
    std::fputs("Out of memory processing string to UTF8\n", stderr);
    return -1;
  }
  return 0;
}

int FromUtf8(std::string_view utf8, std::string& out) {
  out.clear();
  try {
    out = NormalizedUtf8(UpToZero(utf8));
  } catch (const std::bad_alloc&) {
    out.clear();
    std::fputs("Out of memory processing string to local charset\n", stderr);
    return -1;
  }
  return 0;
}

char16_t* LocalToWide(char16_t* dest, const char* source, size_t capacity) {
  if (dest == nullptr || capacity == 0) return dest;
  dest[0] = 0;
  if (source == nullptr) return dest;
  try {
    const std::u16string wide = text::Utf8ToUtf16Lossy(source);
    // A result that needs more than capacity units, terminator included, is dropped whole, leaving
    // the empty string written above. For capacity 4, three units plus the zero fit, but four
    // units do not.
    if (wide.size() + 1 > capacity) return dest;
    std::memcpy(dest, wide.data(), wide.size() * sizeof(char16_t));
    dest[wide.size()] = 0;
  } catch (const std::bad_alloc&) {
    dest[0] = 0;
  }
  return dest;
}

char* WideToLocal(char* dest, const char16_t* source, size_t capacity) {
  if (dest == nullptr || capacity == 0) return dest;
  dest[0] = 0;
  if (source == nullptr) return dest;
  try {
    const std::string local = text::Utf16ToUtf8Lossy(std::u16string_view(source));
    if (local.size() + 1 > capacity) return dest;
    std::memcpy(dest, local.data(), local.size());
    dest[local.size()] = 0;
  } catch (const std::bad_alloc&) {
    dest[0] = 0;
  }
  return dest;
}

}  // namespace velmo::tags
