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

// Closes a descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A hive file reached through a symbolic link is written where the link points, so the link
// survives the replacement.
std::string ResolveLink(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  char resolved[PATH_MAX];
  if (realpath(file.c_str(), resolved) == nullptr) return file;
  return resolved;
}

bool FlushFolder(const std::string& folder) {
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  return fsync(dir.get()) == 0 || errno == EINVAL;
}

// `owner` is the file's previous owner, kept when an administrator rewrites a user's hive.
bool ReplaceFile(const std::string& file, const std::string& text, mode_t mode,
                 const struct stat* owner) {
  const std::string folder = FolderOf(file).empty() ? "." : FolderOf(file);
  const size_t cut = file.rfind('/');
  const std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  bool ok = fchmod(fd.get(), mode) == 0;
  if (ok && owner != nullptr && geteuid() == 0 &&
      (owner->st_uid != geteuid() || owner->st_gid != getegid())) {
    ok = fchown(fd.get(), owner->st_uid, owner->st_gid) == 0;
  }
  ok = ok && platform::WriteAll(fd.get(), text.data(), text.size()) && fsync(fd.get()) == 0;
  ok = (close(fd.release()) == 0) && ok;
  if (ok) ok = rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  FlushFolder(folder);
  return true;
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
  Fd lock(open((file + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (lock.get() < 0) return false;
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }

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
    if (access(file.c_str(), W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  }
  return ReplaceFile(file, after, mode, exists ? &st : nullptr);
  // The lock is released when `lock` closes.
}

}  // namespace velmo::reg
