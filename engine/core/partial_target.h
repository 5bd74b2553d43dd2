// Targets are written under a temporary name in their own folder and take their real name only
// once complete, so an interrupted conversion never leaves a truncated file under the real name
// (which a later "skip" would keep for good). Temporary names look like
//   .<name>.velmo-partial-<6 random characters><extension>
// in the target's folder: hidden, clearly ours, and still ending in the target's extension for
// encoders that look at it.
#pragma once

#include <string>
#include <string_view>

namespace velmo::engine {

// A fresh temporary name for `targetPath` (a full UTF-8 path) in the same folder.
std::string PartialTargetPath(const std::string& targetPath);

// True for a file name (without folder) that PartialTargetPath makes.
bool IsPartialTargetName(std::string_view fileName);

enum class CommitResult {
  kDone,        // the target now has its real name and is on disk
  kUnflushed,   // the target has its real name, but its folder could not be flushed
  kTargetTaken, // something appeared at the real name meanwhile; nothing was replaced
  kFailed,      // flushing or renaming failed
};

// Flushes the complete file at `partialPath` to disk and gives it the name `targetPath`, then,
// with `flushFolder`, flushes the folder so that the new name is on disk too (needed before a
// source is deleted on the strength of it; without it a power loss can only lose the new name,
// never leave a cut file under it). An existing file at `targetPath` is replaced only when
// `replace` is set; either way the partial file is left in place on failure (the caller
// removes it).
CommitResult CommitPartialTarget(const std::string& partialPath, const std::string& targetPath,
                                 bool replace, bool flushFolder = true);

}  // namespace velmo::engine
