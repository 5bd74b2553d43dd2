// The hand-off to the process manager: the target type and the selected paths as UTF-16LE
// lines on the manager's standard input, written through a pipe to the manager we start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_object.h"

namespace velmo::shellext {

// The bytes of the hand-off: the type in decimal and a line feed, then every path and a line
// feed, all as UTF-16LE units, no byte-order mark. A path holding a line feed would split into
// two lines (and an empty one would end the list early), so such paths are left out and
// counted in `leftOut`.
std::string HandOffBytes(uint32_t type, const std::vector<std::u16string>& paths,
                         size_t* leftOut);

enum class LaunchResult { kStarted, kPipeFailed, kStartFailed, kCloseFailed };

// Starts `program` (no arguments, no shell, nothing inherited but the read end of the pipe as
// its standard input) and writes `bytes` to it, then closes the pipe. When the bytes fit the
// pipe they are written at once; otherwise a helper thread writes them (holding a lock on
// `module` while it runs), so the caller never waits for the manager to read. The manager is
// reaped when it ends and never waited for.
LaunchResult StartManagerWith(const std::string& program, std::string bytes,
                              com::ModuleCount* module);

}  // namespace velmo::shellext
