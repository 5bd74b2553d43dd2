// Starting programs and asking the desktop to open things, never through a shell: arguments
// are passed as a vector, paths are never pasted into a command line.
#pragma once

#include <string>
#include <vector>

namespace velmo::platform {

// Starts `program` with `args` (argv[1..]) detached from the caller: nothing waits for it.
// False when it cannot be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args = {});

// Starts `program` and waits for it; the exit status, or -1 when it cannot be started.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& args = {});

// A child whose standard input is the read end of a pipe; the caller writes and then closes.
class PipedChild {
 public:
  PipedChild() = default;
  ~PipedChild();  // closes the pipe; does not wait
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Why the last Start failed.
  enum class StartFailure { kNone, kPipe, kSpawn };

  bool Start(const std::string& program, const std::vector<std::string>& args = {});
  StartFailure startFailure() const { return startFailure_; }
  // Bytes the pipe holds before a write blocks (0 when no child was started).
  size_t InputCapacity() const;
  // Writes all bytes (retrying on short writes); false when the pipe broke.
  bool Write(const void* data, size_t bytes);
  // Closes the write end (the child's end of input); false when the close reported an error.
  bool CloseInput();
  // Waits for the child; its exit status (low 8 bits) or -1.
  int Wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int fd_ = -1;
  StartFailure startFailure_ = StartFailure::kNone;
};

// When the environment variable `variable` names a file, appends `line` to it and returns true:
// the action is recorded instead of performed (tests and CI set VELMO_OPEN_LOG,
// VELMO_SOUND_LOG and VELMO_POWEROFF_LOG). False when the variable is unset or empty.
bool RecordInsteadOfPerforming(const char* variable, const std::string& line);

// Opens a folder, file or URL with the desktop's handler (xdg-open), without waiting.
// When VELMO_OPEN_LOG names a file, the target is appended to it as a line instead (tests and
// CI never open anything on a desktop).
bool OpenWithDesktop(const std::string& target);

}  // namespace velmo::platform
