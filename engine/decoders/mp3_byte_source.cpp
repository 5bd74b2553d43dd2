/*
 * Implements the two byte sources. The file source reads through one 64 KiB window, which is
 * refilled at the logical position whenever a read falls outside it. The memory source copies
 * straight from its span. Seek only moves the position, and the window is reloaded lazily by the
 * next Read.
 */
#include "engine/decoders/mp3_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file_descriptor.h"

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
  file_ = platform::OpenRegularFileForReading(path);
  struct stat st {};
  if (!file_.IsOpen() || fstat(file_.Get(), &st) != 0) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  posix_fadvise(file_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void Mp3FileSource::Close() {
  file_.Close();
  // Emptying the window makes the first Read after a reopen refill from the new file instead of
  // serving stale bytes.
  size_ = position_ = bufferStart_ = 0;
  bufferLength_ = 0;
}

bool Mp3FileSource::Fill() {
  bufferStart_ = position_;
  bufferLength_ = 0;
  const ssize_t n = platform::ReadFullAt(file_.Get(), buffer_.get(), kBufferBytes, position_);
  if (n < 0) return false;
  bufferLength_ = static_cast<size_t>(n);
  return true;
}

int64_t Mp3FileSource::Read(void* buffer, size_t count) {
  if (!file_.IsOpen()) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    // Refill when the position has left the window in either direction. For example, with the
    // window at 65536..131071, position 70000 is served from offset 4464 without a system call.
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
      // Bytes already copied are returned rather than lost; only an error before any byte gives
      // -1.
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
  if (!file_.IsOpen()) return false;
  position_ = position;
  return true;
}

int64_t Mp3MemorySource::Read(void* buffer, size_t count) {
  // A position past the end, which Seek allows, reads as 0 bytes.
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

}  // namespace velmo::engine
