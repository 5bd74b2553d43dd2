// Runs velmo-convert (from VELMO_BIN_DIR) the way a user would, with standard input from
// /dev/null, and returns its exit status and what it wrote to standard output and error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/test_support.h"

namespace velmo::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string SlurpText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings a terminal run of the tests starts from: no completion sound, targets in
// `dir`/out, sources already in the target format converted too.
inline void UseCliTestSettings(const ScratchDir& dir) {
  ClearUserSettings();
  SetUserNumber(settings::kBeepOn, 0);
  SetUserNumber(settings::kTargetDirOn, 1);
  SetUserText(settings::kTargetDir, dir.str("out"));
  SetUserNumber(settings::kAllowReconvert, 1);
}

// Starts velmo-convert with its output in files of `dir` (stdout.txt, stderr.txt) and no
// terminal on its input.
inline pid_t StartCli(const std::vector<std::string>& args, const ScratchDir& dir) {
  const std::string program = std::string(std::getenv("VELMO_BIN_DIR")) + "/velmo-convert";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.str("stdout.txt");
  const std::string err = dir.str("stderr.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* o = std::fopen(out.c_str(), "w");
    FILE* e = std::fopen(err.c_str(), "w");
    FILE* in = std::fopen("/dev/null", "r");
    if (!o || !e || !in) _exit(126);
    dup2(fileno(o), STDOUT_FILENO);
    dup2(fileno(e), STDERR_FILENO);
    dup2(fileno(in), STDIN_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for a run started by StartCli and collects what it wrote.
inline CliResult FinishCli(pid_t pid, const ScratchDir& dir) {
  int status = 0;
  waitpid(pid, &status, 0);
  return CliResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, SlurpText(dir.str("stdout.txt")),
                   SlurpText(dir.str("stderr.txt"))};
}

inline CliResult RunCli(const std::vector<std::string>& args, const ScratchDir& dir) {
  return FinishCli(StartCli(args, dir), dir);
}

}  // namespace velmo::testing
