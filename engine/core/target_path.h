// Where a source's target goes: the target folder (or the source's own folder), artist and
// album sub-folders from its tags when the user sorts by them, the name with the target
// format's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/tags/tag_record.h"

namespace velmo::engine {

// Replaces " * / : < > ? \ | with '_' so a tag value can serve as one folder or file name,
// also on file systems that refuse those characters.
std::u16string SanitizeName(std::u16string name);

// The longest name a folder entry may have, in bytes of its UTF-8 form.
inline constexpr size_t kMaxNameBytes = 255;

// Shortens a name to kMaxNameBytes of UTF-8, keeping whole characters; with keepExtension the
// part from the last '.' stays whole and the part before it is cut.
std::u16string ShortenName(std::u16string name, bool keepExtension);

struct TargetPathRequest {
  std::u16string source;                     // full source path
  uint32_t targetFormat = 0;                 // FormatCode
  std::optional<std::u16string> targetDir;   // the target folder when targets go there
  const tags::TagRecord* tags = nullptr;     // the source's tags, or none
  bool sortByArtist = false;
  bool sortByAlbum = false;
};

std::u16string BuildTargetPath(const TargetPathRequest& request);

}  // namespace velmo::engine
