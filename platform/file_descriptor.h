// One file layer for every descriptor the programs hold: an owning descriptor opened
// close-on-exec, calls repeated when a signal interrupts them (the only place that knows about
// EINTR), loops that finish partial reads and writes, and a replacement file that is moved over
// its final name only when complete and on disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo::platform {

// Repeats `call` while it fails with EINTR; returns its first other result.
template <typename Call>
auto RetryOnInterrupt(Call&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// Owns one descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  // Opens `path` (UTF-8) with `flags` plus O_CLOEXEC; a closed descriptor on failure (errno
  // tells why).
  static FileDescriptor Open(const std::string& path, int flags, mode_t mode = 0);

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor; false when the close reported an error (a delayed write error on
  // network file systems). An interrupted close has still closed the descriptor.
  bool Close();

 private:
  int fd_ = -1;
};

// Opens a regular file for reading; a closed descriptor when it cannot be opened or is not a
// regular file. The open never blocks on a pipe or device found under the name.
FileDescriptor OpenRegularFileForReading(const std::string& path);

// Creates a new file for writing; fails when something already exists at the path.
FileDescriptor CreateNewFile(const std::string& path, int extraFlags = 0, mode_t mode = 0666);

// One read of at most `count` bytes (as read(2) but never interrupted): bytes read, 0 at the
// end, -1 on error.
ssize_t ReadOnce(int fd, void* buffer, size_t count);

// Reads until `count` bytes arrived or the end; the bytes read, or -1 on an error (bytes read
// before the error are not counted as a short file).
ssize_t ReadFull(int fd, void* buffer, size_t count);
// The same at `offset`, without moving the file position.
ssize_t ReadFullAt(int fd, void* buffer, size_t count, uint64_t offset);

// Writes all `count` bytes; false on an error or a write that makes no progress.
bool WriteAll(int fd, const void* data, size_t count);
// The same at `offset`, without moving the file position.
bool WriteAllAt(int fd, const void* data, size_t count, uint64_t offset);
// Writes every part in order (the array is updated as parts are written).
bool WriteAllParts(int fd, iovec* parts, int count);

// Flushes a folder's entries (after a rename into it); file systems that cannot flush a
// folder count as flushed.
bool FlushFolder(const std::string& folder);

// A new file written beside `path` under a hidden temporary name and moved over `path` by
// Commit once complete and flushed to disk; dropped without Commit, the temporary file is
// removed and `path` is untouched.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates "<folder>/.<name><tag>XXXXXX" next to `path`; false when it cannot.
  bool Begin(const std::string& path, const char* tag);
  int Get() const { return fd_.Get(); }
  // Gives the file `mode`, flushes and closes it, renames it over the path and flushes the
  // folder. False (and the temporary file removed) when any step up to the rename fails.
  bool Commit(mode_t mode);
  // Removes the temporary file now.
  void Abandon();

 private:
  FileDescriptor fd_;
  std::string path_;
  std::string tempPath_;
};

}  // namespace velmo::platform
