#include "codecs/ogg/ogg_file.h"

#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/text.h"

namespace velmo::ogg {
namespace {

constexpr size_t kTargetBufferBytes = 256 * 1024;

}  // namespace

// The engine carries name bytes that are not UTF-8 as lone code units; they become those
// bytes again here, so such a file is opened under its own name.
std::optional<std::string> FileSystemPath(const com::WCHAR* path) {
  if (path == nullptr || *path == 0) return std::nullopt;
  auto local = text::PathToLocal(std::u16string_view(path));
  if (!local || local->find('\0') != std::string::npos) return std::nullopt;
  return local;
}

int OpenRegularFile(const std::string& path) { return platform::OpenRegularFileForReading(path).Release(); }

TargetFile::~TargetFile() = default;

bool TargetFile::Create(const std::string& path) {
  fd_ = platform::CreateNewFile(path);
  if (!fd_.IsOpen()) return false;
  buffer_.reserve(kTargetBufferBytes);
  return true;
}

bool TargetFile::Write(const void* data, size_t size) {
  if (!fd_.IsOpen() || failed_) return false;
  if (buffer_.size() + size > kTargetBufferBytes && !Flush()) return false;
  if (size >= kTargetBufferBytes) {
    failed_ = !platform::WriteAll(fd_.Get(), data, size);
    return !failed_;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool TargetFile::Flush() {
  if (!buffer_.empty() && !failed_) failed_ = !platform::WriteAll(fd_.Get(), buffer_.data(), buffer_.size());
  buffer_.clear();
  return !failed_;
}

bool TargetFile::Close() {
  if (!fd_.IsOpen()) return false;
  bool ok = Flush();
  if (!fd_.Close()) ok = false;
  return ok && !failed_;
}

}  // namespace velmo::ogg
