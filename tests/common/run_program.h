// Running a program from a test: no shell, standard input from a text (or nothing), standard
// output and error captured. The child inherits the test's isolated hives, home and XDG
// folders; `environment` adds or replaces variables for it alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmo::testsupport {

struct ProgramResult {
  int status = -1;  // the exit status; 128 + signal when killed; -1 when it could not start
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;  // standard input
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs argv[0] (looked up in PATH when it has no '/') and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program built by this project (in VELMO_BIN_DIR).
std::string BuiltProgram(const std::string& name);

// True when a program of that name is found in PATH.
bool HaveTool(const std::string& name);

}  // namespace velmo::testsupport
