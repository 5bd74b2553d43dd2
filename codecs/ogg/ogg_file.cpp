#include "codecs/ogg/ogg_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/file_util.h"
#include "platform/text.h"

namespace velmo::ogg {
namespace {

constexpr size_t kTargetBufferBytes = 256 * 1024;

}  // namespace

std::optional<std::string> FileSystemPath(const com::WCHAR* path) {
  if (path == nullptr || *path == 0) return std::nullopt;
  auto utf8 = text::Utf16ToUtf8(std::u16string_view(path));
  if (!utf8 || utf8->find('\0') != std::string::npos) return std::nullopt;
  return utf8;
}

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from stalling the open; such files are refused right after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

TargetFile::~TargetFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TargetFile::Create(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) return false;
  buffer_.reserve(kTargetBufferBytes);
  return true;
}

bool TargetFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  if (buffer_.size() + size > kTargetBufferBytes && !Flush()) return false;
  if (size >= kTargetBufferBytes) {
    failed_ = !platform::WriteAll(fd_, data, size);
    return !failed_;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool TargetFile::Flush() {
  if (!buffer_.empty() && !failed_) failed_ = !platform::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed_;
}

bool TargetFile::Close() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok && !failed_;
}

}  // namespace velmo::ogg
