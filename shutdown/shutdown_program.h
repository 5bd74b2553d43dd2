// The shutdown program as a whole: the one-shot ShutdownWhenDone request is taken (read and
// cleared) before anything is shown; the countdown window then decides between a power-off and
// nothing. Exit codes: 0 when the option was off, 1 when the power-off was asked for (whatever
// its result), 2 when the user cancelled.
#pragma once

#include "shutdown/countdown_window.h"

namespace velmo::shutdown {

inline constexpr int kExitOptionOff = 0;

// True when ShutdownWhenDone was set; it is 0 afterwards. A missing key means off.
bool TakeShutdownRequest();

// Runs the whole program in an existing QApplication; returns the exit code.
int RunShutdownProgram(int tickMs = kTickMilliseconds);

}  // namespace velmo::shutdown
