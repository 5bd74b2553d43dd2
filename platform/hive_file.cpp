#include "platform/hive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/file_util.h"

namespace velmo::reg {
namespace {

using platform::FolderOf;

// A hive file reached through a symbolic link is written where the link points, so the link
// survives the replacement.
std::string ResolveLink(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved) == nullptr) return file;
  return resolved;
}

// `owner` is the file's previous owner, kept when an administrator rewrites a user's hive.
bool ReplaceFile(const std::string& file, const std::string& text, mode_t mode,
                 const struct stat* owner) {
  platform::ReplacementFile replacement;
  if (!replacement.Begin(file, ".")) return false;
  if (owner != nullptr && geteuid() == 0 &&
      (owner->st_uid != geteuid() || owner->st_gid != getegid()) &&
      fchown(replacement.Get(), owner->st_uid, owner->st_gid) != 0) {
    return false;
  }
  return platform::WriteAll(replacement.Get(), text.data(), text.size()) &&
         replacement.Commit(mode);
}

}  // namespace

HiveRead ReadHiveFile(const std::string& file, HiveDocument& doc) {
  std::string text;
  switch (platform::ReadWholeFile(file, kMaxHiveBytes, text)) {
    case platform::ReadResult::Missing:
      doc = HiveDocument();
      return HiveRead::Missing;
    case platform::ReadResult::Error:
      return HiveRead::Error;
    case platform::ReadResult::Ok:
      break;
  }
  doc = HiveDocument::Parse(text);
  return HiveRead::Ok;
}

bool ModifyHiveFile(const std::string& fileName, mode_t newFileMode,
                    const std::function<bool(HiveDocument&)>& change) {
  if (fileName.empty()) return false;
  const std::string file = ResolveLink(fileName);
  const std::string folder = FolderOf(file);
  const mode_t folderMode = (newFileMode & 0044) != 0 ? 0755 : 0700;
  if (!folder.empty() && !platform::MakeFolders(folder, folderMode)) return false;

  // The lock file holds nothing; it is readable by all so that a lock file left by another
  // account (an administrator's run) never locks the owner out of the hive.
  // Opened without blocking and taken only as a regular file: a FIFO in its place is refused.
  const platform::FileDescriptor lock = platform::FileDescriptor::Open(
      file + ".lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (!lock.IsOpen()) return false;
  struct stat lockStat {};
  if (fstat(lock.Get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) return false;
  if (platform::RetryOnInterrupt([&] { return flock(lock.Get(), LOCK_EX); }) != 0) return false;

  HiveDocument doc;
  const HiveRead read = ReadHiveFile(file, doc);
  if (read == HiveRead::Error) return false;
  const std::string before = read == HiveRead::Ok ? doc.Serialize() : std::string();
  if (!change(doc)) return false;
  const std::string after = doc.Serialize();
  if (after == before) return true;

  mode_t mode = newFileMode;
  struct stat st {};
  const bool exists = stat(file.c_str(), &st) == 0;
  if (exists) {
    // A hive the user made read-only stays unchanged, although its folder would allow a rename.
    // The administrator passes every access check, so for that account the mode itself
    // decides: a file that nobody may write is left alone.
    if (!S_ISREG(st.st_mode) || access(file.c_str(), W_OK) != 0) return false;
    if (geteuid() == 0 && (st.st_mode & 0222) == 0) return false;
    mode = st.st_mode & 07777;
  }
  return ReplaceFile(file, after, mode, exists ? &st : nullptr);
  // The lock is released when `lock` closes.
}

}  // namespace velmo::reg
