#include "shellext/desktop_message_sink.h"

#include <string>
#include <vector>

#include "platform/process.h"
#include "shellext/app_path.h"
#include "shellext/messages.h"

namespace velmo::shellext {

void DesktopMessageSink::ShowError(std::string_view caption, std::string_view text) {
  bool shown = false;
  try {
    const std::string folder = AppPath();
    if (!folder.empty()) {
      shown = platform::SpawnDetached(folder + kMessageProgram,
                                      {std::string(caption), std::string(text)});
    }
  } catch (...) {
    // No memory for the arguments: standard error below still tells the user.
  }
  if (!shown) StandardErrorSink().ShowError(caption, text);
}

}  // namespace velmo::shellext
