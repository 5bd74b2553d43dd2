#include "engine/encoders/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace velmo::engine {

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Create(const std::string& utf8Path) {
  if (fd_ >= 0) return false;
  heldBytes_ = 0;
  if (!held_) {
    held_.reset(new (std::nothrow) uint8_t[kUnitBytes]);
    if (!held_) return false;
  }
  fd_ = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool OutputFile::WriteAll(iovec* parts, int count) {
  while (count > 0) {
    const ssize_t w = ::writev(fd_, parts, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    auto done = static_cast<size_t>(w);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

bool OutputFile::Append(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (heldBytes_ + size < kUnitBytes) {
    std::memcpy(held_.get() + heldBytes_, bytes, size);
    heldBytes_ += size;
    return true;
  }
  // Write the kept bytes and as much of the new ones as makes whole units, in one call.
  const size_t total = heldBytes_ + size;
  const size_t direct = total - total % kUnitBytes - heldBytes_;
  iovec parts[2] = {{held_.get(), heldBytes_}, {const_cast<uint8_t*>(bytes), direct}};
  const bool ok = heldBytes_ > 0 ? WriteAll(parts, 2) : WriteAll(parts + 1, 1);
  heldBytes_ = 0;
  if (!ok) return false;
  heldBytes_ = size - direct;
  std::memcpy(held_.get(), bytes + direct, heldBytes_);
  return true;
}

bool OutputFile::Flush() {
  if (fd_ < 0) return false;
  if (heldBytes_ == 0) return true;
  iovec part{held_.get(), heldBytes_};
  heldBytes_ = 0;
  return WriteAll(&part, 1);
}

bool OutputFile::PatchAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t w = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    bytes += w;
    size -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  // A failed close can report a delayed write error (network file systems): the file is then
  // not complete either.
  if (::close(fd_) != 0 && errno != EINTR) ok = false;
  fd_ = -1;
  heldBytes_ = 0;
  return ok;
}

}  // namespace velmo::engine
