/*
 * Implements the tag reader's byte source over either an open descriptor or a caller-owned span,
 * sharing one position that Read advances and Seek sets. Open and OpenMemory call Close first, so
 * a reader never holds both sources at once.
 */
#include "engine/tags/tag_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmo::tags {

bool TagFileReader::Open(const std::string& path) {
  Close();
  file_ = platform::OpenRegularFileForReading(path);
  return file_.IsOpen();
}

void TagFileReader::OpenMemory(std::span<const uint8_t> bytes) {
  Close();
  memory_ = bytes;
  inMemory_ = true;
}

void TagFileReader::Close() {
  file_.Close();
  memory_ = {};
  inMemory_ = false;
  position_ = 0;
}

int64_t TagFileReader::Size() const {
  if (inMemory_) return static_cast<int64_t>(memory_.size());
  struct stat st {};
  if (!file_.IsOpen() || ::fstat(file_.Get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Near the end of a memory block fewer bytes than asked are returned, and 0 once the position lies
// past it. File reads are positioned at position_, so the descriptor's own offset is never used or
// moved.
int64_t TagFileReader::Read(void* buffer, size_t count) {
  if (!IsOpen() || position_ < 0) return -1;
  if (inMemory_) {
    const auto at = static_cast<uint64_t>(position_);
    const size_t available = at >= memory_.size() ? 0 : memory_.size() - static_cast<size_t>(at);
    const size_t n = std::min(count, available);
    if (n > 0) std::memcpy(buffer, memory_.data() + at, n);
    position_ += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
  }
  const ssize_t n = platform::ReadFullAt(file_.Get(), buffer, count, static_cast<uint64_t>(position_));
  if (n < 0) return -1;
  position_ += n;
  return n;
}

bool TagFileReader::Seek(int64_t offset, Origin origin) {
  if (!IsOpen()) return false;
  int64_t base = 0;
  if (origin == Origin::kCurrent) base = position_;
  if (origin == Origin::kEnd) {
    base = Size();
    if (base < 0) return false;
  }
  // Rejects positions before the start and sums past the int64_t maximum. A position past the end
  // is accepted.
  if ((offset < 0 && offset < -base) || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) {
    return false;
  }
  position_ = base + offset;
  return true;
}

}  // namespace velmo::tags
