// The extension's messages to the user, with their texts, and the default way of showing them.
#pragma once

#include <string_view>

#include "shellext/shell_interfaces.h"

namespace velmo::shellext {

inline constexpr std::string_view kMessageCaption = "Velmora Audio Converter";

enum class Message {
  kUnknownVerb,         // 1296
  kUnknownCommand,      // 1300
  kNotInstalled,        // 1302
  kPipeFailed,          // 1301
  kRedirectFailed,      // 1302
  kDuplicateFailed,     // 1303
  kStartFailed,         // 1304
  kRestoreFailed,       // 1305
  kClosePipeFailed,     // 1306
  kLineFeedPathsLeftOut,
};

// The text of a message; a trailing line feed belongs to the text.
std::string_view MessageText(Message message);

// Shows a message through `owner`, or on standard error when there is none.
void ShowMessage(IVlmMessageSink* owner, Message message);

// Writes the caption and the text to standard error: the sink of a host without windows.
class StandardErrorSink final : public IVlmMessageSink {
 public:
  void ShowError(std::string_view caption, std::string_view text) override;
};

}  // namespace velmo::shellext
