/*
 * Owns POSIX file descriptors and wraps the system calls that move bytes through them.
 * FileDescriptor opens with close-on-exec and closes at most once. The read and write helpers
 * retry calls interrupted by signals and keep looping over short transfers. ReplacementFile writes
 * a new file under a hidden temporary name in the target's folder; on Commit it syncs that file
 * and renames it over the target, so readers see either the old contents or the whole new ones.
 * Begin must come first, and Abandon or the destructor removes an uncommitted temporary file.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <utility>

namespace velmo::platform {
namespace {

// pread and pwrite take off_t, so offsets above its maximum are refused rather than cast.
bool FitsOffset(uint64_t offset) {
  return offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

FileDescriptor FileDescriptor::Open(const std::string& path, int flags, mode_t mode) {
  return FileDescriptor(RetryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

int FileDescriptor::Release() { return std::exchange(fd_, -1); }

bool FileDescriptor::Close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close is interrupted; calling it again could close
  // a descriptor another thread has just been given.
  return ::close(std::exchange(fd_, -1)) == 0 || errno == EINTR;
}

FileDescriptor OpenRegularFileForReading(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and anything but a regular file yields a
  // closed descriptor.
  FileDescriptor fd = FileDescriptor::Open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileDescriptor();
  return fd;
}

FileDescriptor CreateNewFile(const std::string& path, int extraFlags, mode_t mode) {
  // O_EXCL makes this fail when the path already exists.
  return FileDescriptor::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | extraFlags, mode);
}

ssize_t ReadOnce(int fd, void* buffer, size_t count) {
  return RetryOnInterrupt([&] { return ::read(fd, buffer, count); });
}

ssize_t ReadFull(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ReadOnce(fd, out + done, count - done);
    if (n < 0) return -1;
    // End of file ends the loop early: asking for 10 bytes of a 6-byte file returns 6. An error
    // returns -1 and loses the count.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t ReadFullAt(int fd, void* buffer, size_t count, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const uint64_t at = offset + done;
    if (!FitsOffset(at)) break;
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pread(fd, out + done, count - done, static_cast<off_t>(at)); });
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAll(int fd, const void* data, size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const ssize_t n = RetryOnInterrupt([&] { return ::write(fd, in, count); });
    // A write of 0 bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    in += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const void* data, size_t count, uint64_t offset) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (count > 0) {
    if (!FitsOffset(offset)) return false;
    const ssize_t n =
        RetryOnInterrupt([&] { return ::pwrite(fd, in, count, static_cast<off_t>(offset)); });
    if (n <= 0) return false;
    in += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAllParts(int fd, iovec* parts, int count) {
  // Leading empty parts are skipped, and the caller's iovec array is advanced and trimmed in
  // place.
  while (count > 0 && parts->iov_len == 0) {
    ++parts;
    --count;
  }
  while (count > 0) {
    const ssize_t n = RetryOnInterrupt([&] { return ::writev(fd, parts, count); });
    if (n <= 0) return false;
    auto done = static_cast<size_t>(n);
    // Drops the parts fully written and moves into a partial one. With parts of 4 and 6 bytes and
    // 7 bytes written, the first part is dropped and the second starts 3 bytes in with 3 left.
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<unsigned char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

bool FlushFolder(const std::string& folder) {
  FileDescriptor dir = FileDescriptor::Open(folder, O_RDONLY | O_DIRECTORY);
  if (!dir.IsOpen()) return false;
  // EINVAL is accepted for file systems that cannot sync a folder.
  return ::fsync(dir.Get()) == 0 || errno == EINVAL;
}

ReplacementFile::~ReplacementFile() { Abandon(); }

bool ReplacementFile::Begin(const std::string& path, const char* tag) {
  Abandon();
  const size_t cut = path.rfind('/');
  const std::string folderPart = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // For path "/data/hive" and tag ".new" the temp name is "/data/.hive.newXXXXXX", whose X's
  // mkostemp replaces. Being in the same folder keeps the rename on one file system.
  std::string temp = folderPart + "." + name + tag + "XXXXXX";
  fd_ = FileDescriptor(RetryOnInterrupt([&] { return ::mkostemp(temp.data(), O_CLOEXEC); }));
  if (!fd_.IsOpen()) return false;
  path_ = path;
  tempPath_ = std::move(temp);
  return true;
}

bool ReplacementFile::Commit(mode_t mode) {
  if (!fd_.IsOpen()) return false;
  bool ok = ::fchmod(fd_.Get(), mode) == 0;
  ok = ok && ::fsync(fd_.Get()) == 0;
  // Close runs even after an earlier failure, so the descriptor is released before the temp file
  // is unlinked.
  ok = fd_.Close() && ok;
  ok = ok && ::rename(tempPath_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    Abandon();
    return false;
  }
  // Cleared so Abandon will not unlink the file that now sits at the target path.
  tempPath_.clear();
  const size_t cut = path_.rfind('/');
  // Syncs the folder holding the new name: a path without '/' uses ".", one directly under the
  // root uses "/", and the result is ignored.
  FlushFolder(cut == std::string::npos ? "." : cut == 0 ? "/" : path_.substr(0, cut));
  return true;
}

void ReplacementFile::Abandon() {
  fd_.Close();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace velmo::platform
