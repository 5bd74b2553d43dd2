#include "engine/decoders/mp3_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace velmo::engine {
namespace {
constexpr size_t kBufferBytes = 64 * 1024;
}

Mp3FileSource::~Mp3FileSource() { Close(); }

bool Mp3FileSource::Open(const char* path) {
  Close();
  if (path == nullptr) return false;
  buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  if (!buffer_) return false;
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void Mp3FileSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = position_ = bufferStart_ = 0;
  bufferLength_ = 0;
}

bool Mp3FileSource::Fill() {
  bufferStart_ = position_;
  bufferLength_ = 0;
  for (;;) {
    ssize_t n = pread(fd_, buffer_.get(), kBufferBytes, static_cast<off_t>(position_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bufferLength_ = static_cast<size_t>(n);
    return true;
  }
}

int64_t Mp3FileSource::Read(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
      if (!Fill()) return done > 0 ? static_cast<int64_t>(done) : -1;
      if (bufferLength_ == 0) break;  // end of file
    }
    size_t offset = static_cast<size_t>(position_ - bufferStart_);
    size_t n = std::min(count - done, bufferLength_ - offset);
    std::memcpy(out + done, buffer_.get() + offset, n);
    done += n;
    position_ += n;
  }
  return static_cast<int64_t>(done);
}

bool Mp3FileSource::Seek(uint64_t position) {
  if (fd_ < 0) return false;
  position_ = position;
  return true;
}

int64_t Mp3MemorySource::Read(void* buffer, size_t count) {
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

}  // namespace velmo::engine
