// The message sink every file-manager adapter hands to the extension: each message becomes a
// desktop message box shown by our small message program, so no adapter needs a toolkit of its
// own for it and the file manager is never held up by a modal box.
#pragma once

#include <string_view>

#include "shellext/shell_interfaces.h"

namespace velmo::shellext {

// The message program's name in the installation folder. It is started as
//   <AppPath>velmo-message <caption> <text>
inline constexpr char kMessageProgram[] = "velmo-message";

// Starts the message program from the installation folder with the caption and the text,
// detached in a session of its own (nothing of the file manager's but its standard streams
// and environment reaches it) and reaped when it ends; ShowError returns at once. When the
// installation folder is unknown or the program cannot be started, the message goes to
// standard error instead.
class DesktopMessageSink final : public IVlmMessageSink {
 public:
  void ShowError(std::string_view caption, std::string_view text) override;
};

}  // namespace velmo::shellext
