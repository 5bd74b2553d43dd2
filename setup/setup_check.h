// The setup program's checks: the user's settings exist (created with the installed defaults
// when they do not), and the converter component can be created; when it cannot, its
// registration is started again (velmo-regsvr -s on AppPath + the engine library) without
// waiting for it. Exit codes: 0, or 255 (-1) when the settings cannot be made to exist or the
// engine cannot be created and AppPath is not set.
#pragma once

#include <string>

namespace velmo::setup {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 255;  // -1 in the low 8 bits
inline constexpr char kEngineLibrary[] = "libvlmconv.so";
inline constexpr char kRegistrationProgram[] = "velmo-regsvr";

// `programFolder` holds the registration program (the folder of the setup program itself).
int RunSetupCheck(const std::string& programFolder);

}  // namespace velmo::setup
