/*
 * Derives the program's configuration folder from the build setting, the per-user debug log path
 * under the XDG state folder, and the folder of the loaded file that holds a given address.
 * AppendDebugLog builds on DebugLogPath, and FolderOfLibraryContaining on PathOfLibraryContaining,
 * with the file helpers doing the folder and descriptor work.
 */
#include "platform/locations.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/file_util.h"

#ifndef VELMO_SYSCONFDIR
#error "VELMO_SYSCONFDIR must name the configuration folder of this build"
#endif

namespace velmo::platform {

std::string ConfigFolder() { return std::string(VELMO_SYSCONFDIR) + "/velmora/"; }

std::string DebugLogPath() {
  const std::string state = XdgFolder("XDG_STATE_HOME", "/.local/state");
  // With neither XDG_STATE_HOME nor a home folder known, the path is empty and AppendDebugLog
  // writes nothing.
  return state.empty() ? std::string() : state + "/velmora/tnddebug.log";
}

void AppendDebugLog(const std::string& line) {
  const std::string path = DebugLogPath();
  if (path.empty() || !MakeFolders(FolderOf(path), 0700)) return;
  const FileDescriptor fd =
      FileDescriptor::Open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd.IsOpen()) return;
  std::string text = line;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  WriteAll(fd.Get(), text.data(), text.size());
}

std::string PathOfLibraryContaining(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return "";
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  // The main program reports its name as it was started; /proc knows the real file.
  const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  // /proc/self/exe is used only when the reported name is not absolute; an absolute name that
  // realpath could not resolve is returned as it stands.
  if (n > 0 && info.dli_fname[0] != '/') {
    resolved[n] = '\0';
    return resolved;
  }
  return info.dli_fname[0] == '/' ? std::string(info.dli_fname) : std::string();
}

std::string FolderOfLibraryContaining(const void* address) {
  const std::string path = PathOfLibraryContaining(address);
  if (path.empty()) return "";
  const std::string folder = FolderOf(path);
  if (folder.empty()) return "";
  // Adds a slash so that names can be appended directly; "/" already ends with one.
  return folder == "/" ? folder : folder + "/";
}

}  // namespace velmo::platform
