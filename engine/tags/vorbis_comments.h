// Vorbis comments ("KEY=value", UTF-8) and the tag record: the key table shared by every
// codec whose tags are Vorbis comments (FLAC, Ogg Vorbis), the reader's mapping of one
// comment onto the record and the writer's list of entries for a record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tags/tag_record.h"

namespace velmo::tags {

struct VorbisCommentKey {
  const char* key;  // lower case, as written
  std::string TagRecord::*field;
};

// The keys this system knows, in the order the writer emits them; "encoder" comes last.
std::span<const VorbisCommentKey> VorbisCommentKeys();

// Applies one comment (the raw bytes of the entry, not zero-terminated) to the record: the key
// is everything before the first '=', compared without regard to ASCII case; the value is the
// rest up to an embedded zero byte, if any. A comment without '=', with an unknown key or with
// a value that is not valid UTF-8 changes nothing. A later comment with the same key replaces
// an earlier one. Returns true when a field was set.
bool ApplyVorbisComment(std::string_view comment, TagRecord& record);

// The entries ("key=value", UTF-8) to write for a record, in table order. Empty fields and
// fields that are not valid UTF-8 are left out; the encoder entry is always present and holds
// the version literal when the record names no (valid) encoder. Entries have no length limit.
std::vector<std::string> BuildVorbisComments(const TagRecord& record);

}  // namespace velmo::tags
