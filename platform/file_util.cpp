/*
 * Small path and file helpers: creating a folder tree, splitting off a path's folder, finding the
 * home and XDG base folders, and reading a whole regular file under a size cap. MakeFolders walks
 * upward through FolderOf and then creates each level from the top down, XdgFolder falls back on
 * HomeFolder, and ReadWholeFile uses the descriptor layer for its open and its interrupt-free
 * reads.
 */
#include "platform/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmo::platform {

// Recurses on the parent before calling mkdir, so "/a/b/c" with only "/a" present creates "/a/b"
// and then "/a/b/c". An existing non-folder at any level makes the result false.
bool MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return false;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(folder);
  if (!parent.empty() && parent != folder && !MakeFolders(parent, mode)) return false;
  if (mkdir(folder.c_str(), mode) == 0) return true;
  // EEXIST after a failed mkdir means the path appeared in the meantime, and it counts only if it
  // is a folder.
  return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t cut = p.rfind('/');
  if (cut == std::string::npos) return "";
  if (cut == 0) return "/";
  return p.substr(0, cut);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + fallback;
}

ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out) {
  out.clear();
  // Never blocks: a FIFO or device in a file's place is refused below instead of waited on.
  FileDescriptor fd = FileDescriptor::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.IsOpen()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Error;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Error;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ReadOnce(fd.Get(), buffer, sizeof buffer);
    // The size check comes before the append, so a file of exactly maxBytes is accepted, while one
    // byte more clears `out` and fails.
    if (n < 0 || out.size() + static_cast<size_t>(n) > maxBytes) {
      out.clear();
      return ReadResult::Error;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return ReadResult::Ok;
}

}  // namespace velmo::platform
