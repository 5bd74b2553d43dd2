// Small POSIX file helpers shared by the tag code: an owning descriptor and loops that finish
// partial reads and writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo::tags {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();
  // Closes the descriptor; false when the close reported an error.
  bool Close();

 private:
  int fd_ = -1;
};

// Opens a regular file (UTF-8 path) for reading; a closed descriptor when it cannot be opened
// or is not a regular file. A pipe or device under a source's name never blocks the open.
FileDescriptor OpenRegularFileForReading(const std::string& path);

// Reads up to `count` bytes at `offset`, repeating until all arrived, the end of the file or
// an error. Returns the bytes read, or -1 when nothing could be read because of an error.
ssize_t ReadAt(int fd, void* buffer, size_t count, uint64_t offset);

// Reads up to `count` bytes from the current position, repeating as ReadAt does.
ssize_t ReadSome(int fd, void* buffer, size_t count);

// Writes all `count` bytes at the current position; false on an error or a write of 0.
bool WriteAll(int fd, const void* buffer, size_t count);

}  // namespace velmo::tags
