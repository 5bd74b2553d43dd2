#include "engine/core/partial_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_util.h"

namespace velmo::engine {
namespace {

constexpr std::string_view kMarker = ".velmo-partial-";
constexpr size_t kRandomChars = 6;
// Room kept for the marker, the random part and an extension within a 255-byte name.
constexpr size_t kMaxStemBytes = 200;

std::string RandomChars() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[kRandomChars] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < sizeof bytes) {
    // Without random bytes the process and a counter still keep names apart.
    static unsigned counter = 0;
    uint64_t v = (static_cast<uint64_t>(getpid()) << 20) ^ ++counter;
    for (auto& b : bytes) {
      b = static_cast<uint8_t>(v);
      v = v * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string out;
  for (uint8_t b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Flushes a complete file to disk.
bool FlushFile(const std::string& path) {
  const auto fd = platform::FileDescriptor::Open(path, O_RDONLY | O_NOCTTY);
  return fd.IsOpen() && platform::RetryOnInterrupt([&] { return ::fsync(fd.Get()); }) == 0;
}

// rename() that never replaces an existing file. File systems without RENAME_NOREPLACE get a
// hard link and an unlink instead (link() never replaces either).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string PartialTargetPath(const std::string& targetPath) {
  const size_t slash = targetPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(targetPath).substr(nameStart);
  const size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string_view extension = stem.size() == name.size() ? std::string_view() : name.substr(dot);
  std::string out = targetPath.substr(0, nameStart);
  out += '.';
  out += CutUtf8(stem, kMaxStemBytes);
  out += kMarker;
  out += RandomChars();
  out += CutUtf8(extension, 16);
  return out;
}

bool IsPartialTargetName(std::string_view fileName) {
  if (fileName.size() < 1 + kMarker.size() + kRandomChars || fileName.front() != '.') return false;
  const size_t at = fileName.rfind(kMarker);
  return at != std::string_view::npos && at > 0 &&
         fileName.size() >= at + kMarker.size() + kRandomChars;
}

CommitResult CommitPartialTarget(const std::string& partialPath, const std::string& targetPath,
                                 bool replace, bool flushFolder) {
  if (!FlushFile(partialPath)) return CommitResult::kFailed;
  if (replace) {
    if (::rename(partialPath.c_str(), targetPath.c_str()) != 0) return CommitResult::kFailed;
  } else if (RenameNoReplace(partialPath, targetPath) != 0) {
    return errno == EEXIST ? CommitResult::kTargetTaken : CommitResult::kFailed;
  }
  // The new name must be on disk before a source may be deleted on the strength of it.
  if (!flushFolder) return CommitResult::kDone;
  const std::string folder = platform::FolderOf(targetPath);
  if (!platform::FlushFolder(folder.empty() ? "." : folder)) return CommitResult::kUnflushed;
  return CommitResult::kDone;
}

}  // namespace velmo::engine
