#include "engine/encoders/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace velmo::engine {
namespace {

// Pieces smaller than this are gathered; a block of this size or more is written directly.
constexpr size_t kGatherBytes = 256 * 1024;
constexpr size_t kDirectWriteBytes = 64 * 1024;

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Create(const std::string& utf8Path) {
  if (fd_ >= 0) return false;
  gathered_ = 0;
  fd_ = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool OutputFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd_, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool OutputFile::Append(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size >= kDirectWriteBytes) return Flush() && WriteAll(bytes, size);
  if (!gather_) {
    gather_.reset(new (std::nothrow) uint8_t[kGatherBytes]);
    if (!gather_) return WriteAll(bytes, size);
  }
  if (gathered_ + size > kGatherBytes && !Flush()) return false;
  std::memcpy(gather_.get() + gathered_, bytes, size);
  gathered_ += size;
  return true;
}

bool OutputFile::Flush() {
  if (fd_ < 0) return false;
  if (gathered_ == 0) return true;
  const size_t n = gathered_;
  gathered_ = 0;
  return WriteAll(gather_.get(), n);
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
  gather_.reset();
  gathered_ = 0;
  return ok;
}

}  // namespace velmo::engine
