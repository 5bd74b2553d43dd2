/*
 * Maps each Message to its fixed text and delivers it through a message sink, falling back to a
 * standard-error sink when the caller gives none. StandardErrorSink joins caption and text into
 * one line that ends in a single line feed.
 */
#include "shellext/messages.h"

#include <unistd.h>

#include <string>

namespace velmo::shellext {

std::string_view MessageText(Message message) {
  switch (message) {
    case Message::kUnknownVerb:
      return "Internal error #1296. Windows Explorer passed unrecognized argument.";
    case Message::kUnknownCommand:
      return "Internal error #1300. Windows Explorer passed unrecognized command.";
    case Message::kNotInstalled:
      return "Internal error #1302. Cannot start engine. Velmora Audio Converter is incorrectly "
             "installed.";
    case Message::kPipeFailed:
      return "Internal error #1301: Stdin pipe creation failed\n";
    case Message::kRedirectFailed:
      return "Internal error #1302: Redirecting Stdin failed";
    case Message::kDuplicateFailed:
      return "Internal error #1303: DuplicateHandle failed";
    case Message::kStartFailed:
      return "Internal error #1304: Create process failed";
    case Message::kRestoreFailed:
      return "Internal error #1305: Re-redirecting Stdin failed\n";
    case Message::kClosePipeFailed:
      return "Internal error #1306: Close pipe failed\n";
    case Message::kLineFeedPathsLeftOut:
      return "Some selected items have a line break in their name and cannot be passed to the "
             "converter. They were left out.";
  }
  // Reached only for a value outside the enumerators; the message then has empty text.
  return {};
}

void ShowMessage(IVlmMessageSink* owner, Message message) {
  StandardErrorSink fallback;
  // The fallback lives on this frame, so it serves only this one call.
  IVlmMessageSink* sink = owner != nullptr ? owner : &fallback;
  sink->ShowError(kMessageCaption, MessageText(message));
}

void StandardErrorSink::ShowError(std::string_view caption, std::string_view text) {
  std::string line(caption);
  line += ": ";
  line += text;
  // The line is never empty here, since ": " was appended; texts already ending in a line feed,
  // like kPipeFailed's, get no second one.
  if (line.back() != '\n') line += '\n';
  // One write, so lines of concurrent writers do not interleave.
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace velmo::shellext
