/*
 * Maps Vorbis comment keys to record fields through one table. The reader searches that table for
 * each comment, and the writer walks it in order to emit entries.
 */
#include "engine/tags/vorbis_comments.h"

#include <array>

#include "common/version.h"
#include "platform/text.h"

namespace velmo::tags {
namespace {

// Table order is the writer's output order. BuildVorbisComments treats the last entry as the
// encoder, so that entry must stay last.
constexpr std::array<VorbisCommentKey, 10> kKeys{{
    {"title", &TagRecord::title},
    {"artist", &TagRecord::artist},
    {"album", &TagRecord::album},
    {"comment", &TagRecord::comment},
    {"date", &TagRecord::year},
    {"copyright", &TagRecord::copyright},
    {"genre", &TagRecord::genre},
    {"tracknumber", &TagRecord::track},
    {"location", &TagRecord::url},
    {"encoder", &TagRecord::encoder},
}};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the comment's key is lowered, so table keys must be lower case, and the lengths must match.
// "TITLE" matches "title", "titles" fails at the terminator, and "tit" fails because "title"
// continues.
bool KeyEquals(std::string_view key, const char* known) {
  size_t i = 0;
  for (; i < key.size(); ++i) {
    if (known[i] == '\0' || AsciiLower(key[i]) != known[i]) return false;
  }
  return known[i] == '\0';
}

bool IsUtf8(std::string_view text) { return text::Utf8ToUtf16(text).has_value(); }

}  // namespace

std::span<const VorbisCommentKey> VorbisCommentKeys() { return kKeys; }

bool ApplyVorbisComment(std::string_view comment, TagRecord& record) {
  const size_t eq = comment.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = comment.substr(0, eq);
  std::string_view value = comment.substr(eq + 1);
  // Record fields are zero-terminated text for the tag writers: stop at an embedded zero.
  if (const size_t nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
  for (const VorbisCommentKey& k : kKeys) {
    if (!KeyEquals(key, k.key)) continue;
    // An invalid value returns at once without trying later keys, and the field keeps its earlier
    // value.
    if (!IsUtf8(value)) return false;
    record.*k.field = std::string(value);
    return true;
  }
  return false;
}

std::vector<std::string> BuildVorbisComments(const TagRecord& record) {
  std::vector<std::string> entries;
  entries.reserve(kKeys.size());
  for (const VorbisCommentKey& k : kKeys) {
    std::string_view value = record.*k.field;
    // For the encoder entry only, an empty or invalid value is replaced by kVersionLiteral, which
    // then faces the same check below.
    if (&k == &kKeys.back() && (value.empty() || !IsUtf8(value))) value = kVersionLiteral;
    if (value.empty() || !IsUtf8(value)) continue;
    std::string entry(k.key);
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace velmo::tags
