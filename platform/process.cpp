// Programs are started with posix_spawn: argument vectors only, never a shell. Children that
// nobody waits for are reaped by a small detached thread so they never linger as zombies.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/file_util.h"

extern char** environ;

namespace velmo::platform {
namespace {

// Owns the attribute and file-action records of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0 && ok_;
    // The child starts with no blocked signals and default dispositions for the ones a host
    // program commonly changes (a GUI ignores SIGPIPE, for instance).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    ok_ = ok_ && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
    flags_ = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void NewSession() { flags_ |= POSIX_SPAWN_SETSID; }
  bool StdinFrom(int fd) { return posix_spawn_file_actions_adddup2(&actions_, fd, 0) == 0; }

  // Starts the program; the child's pid, or -1.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    if (!ok_ || program.empty() || posix_spawnattr_setflags(&attr_, flags_) != 0) return -1;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the host opened without close-on-exec stay with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A program named without a folder is looked up in PATH, as a shell would, without one.
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
    return rc == 0 ? pid : -1;
  }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  short flags_ = 0;
  bool ok_ = false;
};

int WaitForExit(pid_t pid) {
  int status = 0;
  if (RetryOnInterrupt([&] { return waitpid(pid, &status, 0); }) < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Collects the exit status of a child nobody waits for.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] { WaitForExit(pid); }).detach();
  } catch (...) {
    // No thread: the child stays a zombie until this process ends; nothing else to do.
  }
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.NewSession();
  const pid_t pid = setup.Spawn(program, args);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

int SpawnAndWait(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  const pid_t pid = setup.Spawn(program, args);
  if (pid < 0) return -1;
  return WaitForExit(pid);
}

PipedChild::~PipedChild() {
  CloseInput();
  if (pid_ > 0) ReapLater(pid_);
}

bool PipedChild::Start(const std::string& program, const std::vector<std::string>& args) {
  if (pid_ > 0) return false;
  startFailure_ = StartFailure::kNone;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    startFailure_ = StartFailure::kPipe;
    return false;
  }
  SpawnSetup setup;
  // dup2 onto descriptor 0 clears close-on-exec there; both original ends close at exec.
  const pid_t pid = setup.StdinFrom(fds[0]) ? setup.Spawn(program, args) : -1;
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    startFailure_ = StartFailure::kSpawn;
    return false;
  }
  pid_ = pid;
  fd_ = fds[1];
  return true;
}

bool PipedChild::Write(const void* data, size_t bytes) {
  if (fd_ < 0) return false;
  // A child that has gone would raise SIGPIPE: block it on this thread for the write and take
  // a signal this write raised off the queue, so the host is never killed by a broken pipe.
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  const bool ok = WriteAll(fd_, data, bytes);

  if (!ok && errno == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    RetryOnInterrupt([&] { return sigtimedwait(&pipeSet, nullptr, &zero); });
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

size_t PipedChild::InputCapacity() const {
  if (fd_ < 0) return 0;
  const int size = fcntl(fd_, F_GETPIPE_SZ);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

bool PipedChild::CloseInput() {
  if (fd_ < 0) return true;
  // An interrupted close has still closed the descriptor: it is never closed twice.
  const int rc = close(fd_);
  fd_ = -1;
  return rc == 0 || errno == EINTR;
}

int PipedChild::Wait() {
  CloseInput();
  if (pid_ <= 0) return -1;
  const int status = WaitForExit(pid_);
  pid_ = -1;
  return status;
}

bool RecordInsteadOfPerforming(const char* variable, const std::string& line) {
  const char* log = std::getenv(variable);
  if (log == nullptr || log[0] == '\0') return false;
  const FileDescriptor fd = FileDescriptor::Open(log, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd.IsOpen()) {
    const std::string text = line + "\n";
    WriteAll(fd.Get(), text.data(), text.size());
  }
  return true;
}

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  if (RecordInsteadOfPerforming("VELMO_OPEN_LOG", target)) return true;
  // A relative target that begins with '-' would be taken for an option.
  const std::string argument = target[0] == '-' ? "./" + target : target;
  return SpawnDetached("xdg-open", {argument});
}

}  // namespace velmo::platform
