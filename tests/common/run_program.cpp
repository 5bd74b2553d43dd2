/*
 * Runs a child program without a shell: ChildEnvironment builds the child's variables, Pointers
 * turns the strings into the null-ended arrays posix_spawn wants, and RunProgram sends standard
 * input, output and error through files in a fresh scratch folder. Output is read back only after
 * waitpid returns, and the folder and its files are removed when RunProgram returns. Failures at
 * any step before the child has run leave the result at status -1 with empty output.
 */
#include "tests/common/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/file_descriptor.h"
#include "tests/common/scratch.h"

extern char** environ;

namespace velmo::testsupport {
namespace {

// Keeps each inherited entry unless an override has the same name, then appends every override in
// the order given. Matching on "name=" keeps "PATH" from replacing "PATHX=...". Two overrides of
// one name are both appended.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into `strings`, so that vector must outlive the result and must not be
// resized meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  ProgramResult result;
  // An empty argv has nothing to run and returns status -1.
  if (argv.empty()) return result;
  const ScratchDir io("program-io");
  const std::string in = io.str("stdin"), out = io.str("stdout"), err = io.str("stderr");
  // The input file is written even when the text is empty, so the child then reads end-of-file at
  // once.
  if (!WriteText(in, options.input)) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A copy is taken because the spawn calls need non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
                     : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  int status = 0;
  if (platform::RetryOnInterrupt([&] { return waitpid(pid, &status, 0); }) < 0) return result;
  // A child killed by signal 9 gives 128 + 9 = 137; a status that is neither an exit nor a signal
  // gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  result.out = ReadText(out);
  result.err = ReadText(err);
  return result;
}

std::string BuiltProgram(const std::string& name) {
  const char* bin = std::getenv("VELMO_BIN_DIR");
  // With no VELMO_BIN_DIR, the build-time VELMO_BINARY_DIR joined to "/bin" is used.
  return std::string(bin != nullptr ? bin : VELMO_BINARY_DIR "/bin") + "/" + name;
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  size_t start = 0;
  // PATH "/usr/bin::/bin" is tried as "/usr/bin", then an empty entry that is skipped rather than
  // taken as the current folder, then "/bin".
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace velmo::testsupport
