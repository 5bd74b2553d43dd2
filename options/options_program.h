// The options program as a whole: find the help file, open (or create with the installed
// defaults) the user's settings, show the dialog, and write every value back on OK.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "options/options_dialog.h"

namespace velmo::options {

// HelpFile from the machine hive, or `programFolder` + "VelmoHelp.html".
std::string HelpFilePath(const std::string& programFolder);
// Opens topic 4 of the help file in the desktop's browser; nothing visible when it is missing.
void OpenOptionsHelp(const std::string& helpFile);

inline constexpr char kCannotAccessRegistry[] = "Cannot access registry";

struct OptionsHooks {
  // Shows the dialog modally and returns its result (tests answer it themselves).
  std::function<int(OptionsDialog&)> exec;
  // Shows an error text in a box captioned "Configure" (tests record it).
  std::function<void(const QString&)> error;
  FolderPicker picker;
};

// Runs the program in an existing QApplication. Returns 0.
int RunOptionsProgram(const std::string& programFolder, const OptionsHooks& hooks = {});

}  // namespace velmo::options
