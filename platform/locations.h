// Where the port keeps its files: the configuration folder of the installation (or of the
// build tree when run from there), the per-user debug log, and the folder of a loaded library.
#pragma once

#include <string>

namespace velmo::platform {

// <sysconfdir>/velmora/ with its trailing slash; the build tree's own etc/velmora/ when the
// programs run from the build tree.
std::string ConfigFolder();

// ${XDG_STATE_HOME:-~/.local/state}/velmora/tnddebug.log
std::string DebugLogPath();

// Appends one line to the debug log, opening and closing the file for it. Never fails loudly.
void AppendDebugLog(const std::string& line);

// Folder (with trailing '/') of the shared object that contains `address`, or "" when unknown.
std::string FolderOfLibraryContaining(const void* address);

// Absolute path of the shared object (or program) that contains `address`, or "" when unknown.
// A component library passes the address of one of its own functions to learn where it lives.
std::string PathOfLibraryContaining(const void* address);

}  // namespace velmo::platform
