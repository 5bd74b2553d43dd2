// Where the converter's programs live: the installation folder recorded as AppPath in the
// machine hive. The extension starts the process manager and its message program from there.
#pragma once

#include <string>

namespace velmo::shellext {

// The installation folder, ending in '/'; empty when it is not recorded.
std::string AppPath();

}  // namespace velmo::shellext
