// What happens when a batch ends: the completion sound and the opening of the target folder.
#pragma once

#include <string>

namespace velmo::engine {

// Plays the short completion clip and returns when it has played. Silently nothing where no
// sound player or device exists. When VELMO_SOUND_LOG names a file, a line is appended to it
// instead (tests and CI never make a sound).
void PlayCompletionSound();

// Opens the target folder in the desktop's file manager without waiting.
void OpenTargetFolder(const std::string& folder);

}  // namespace velmo::engine
