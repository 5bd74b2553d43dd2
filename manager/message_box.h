// The process manager's own error messages: always on standard error, and in a message box
// when a desktop session is there to show it.
#pragma once

#include <string>

namespace velmo::manager {

void ShowError(const std::string& text);

}  // namespace velmo::manager
