// The menu's targets (one per format of the format table, type = FormatCode, menu position =
// type - 1, command offset = type) and the classification of a selected path.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format_table.h"

namespace velmo::shellext {

inline constexpr uint32_t kTargetCount = kLastFormat;
// Largest command offset used plus one: what QueryContextMenu reports.
inline constexpr uint16_t kCommandSpan = static_cast<uint16_t>(kTargetCount + 1);

inline constexpr std::string_view kSubmenuText = "Convert audio file(s)...";
inline constexpr std::string_view kMenuIcon = "velmora";

// The target of a command offset (1 .. kTargetCount), or null.
const FormatFacts* TargetOfOffset(uintptr_t offset);
// The type whose verb is `verb` (compared without regard to ASCII case), or 0.
uint32_t TypeOfVerb(std::string_view verb);

// What one selected path is: audio of a format (its type), a container (a folder or the root
// of a mounted file system), or other.
struct PathKind {
  enum class Kind { kAudio, kContainer, kOther } kind = Kind::kOther;
  uint32_t type = 0;  // kAudio: the format's type
};
PathKind ClassifyPath(const std::u16string& path);

// The audio type the end of a path names (".mp3", ".flac", ... without regard to case), or 0;
// a path of four units or fewer names none.
uint32_t AudioTypeOfName(std::u16string_view path);

// Targets offered, bit (type - 1) per target.
using TargetSet = std::bitset<kTargetCount>;

// The menu rules for a selection (paths in the file manager's order): the targets to offer, or
// nullopt when no menu is added. `allowReconvert` offers every target whenever a menu is shown.
std::optional<TargetSet> OfferedTargets(const std::vector<std::u16string>& paths,
                                        uint32_t selectionCount, bool allowReconvert);

}  // namespace velmo::shellext
