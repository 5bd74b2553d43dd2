// The engine needs a QApplication for its windows; when its host made none, the engine makes
// one itself, once, on first use.
#pragma once

namespace velmo::engine::qtui {

// True when windows can be shown in this process: a QApplication exists, or none exists and a
// display (or an explicit Qt platform) is there to make one.
bool WindowsAvailable();

// Makes the QApplication when there is none. Call only when WindowsAvailable() is true.
void EnsureApplication();

}  // namespace velmo::engine::qtui
