// What the windows start outside themselves: the maker's home page, a help topic in the
// desktop's browser, the options program.
#pragma once

class QWidget;

namespace velmo::engine::qtui {

// Opens HomeURL (the built-in address when it is not set). Failures are silent.
void OpenHomePage();

// Opens topic 1, 2 or 3 of the help file (HelpFile#topicN). When no help file is available the
// box "Help file not accessible!" is shown over `owner`.
void OpenHelpTopic(QWidget* owner, int topic);

// Starts AppPath + "VelmoCfg" and waits until it ends; `owner` takes no input meanwhile but
// keeps painting. When it cannot be started, the error box is shown over `owner`.
void RunOptionsProgram(QWidget* owner);

}  // namespace velmo::engine::qtui
