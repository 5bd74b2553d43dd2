// Small file-system helpers shared by the platform layer.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/file_descriptor.h"

namespace velmo::platform {

// Creates `folder` and its missing parents with `mode`; true when it exists as a folder after.
bool MakeFolders(const std::string& folder, mode_t mode);

// The folder part of a path ("" for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// The user's home folder: $HOME, else the password database; "" when neither is known.
std::string HomeFolder();

// An absolute XDG base folder from `variable`, else $HOME + `fallback` (e.g. "/.config").
std::string XdgFolder(const char* variable, const char* fallback);

enum class ReadResult { Ok, Missing, Error };
// Reads a whole file of at most `maxBytes`; larger files count as an error.
ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out);

}  // namespace velmo::platform
