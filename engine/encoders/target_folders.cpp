// The steps every encoder takes before it creates its target file: the already-converted
// question, then the target's folder chain.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/reconvert.h"
#include "engine/encoders/encoder.h"

namespace velmo::engine {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string_view TrimSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Makes sure `folder` exists, creating missing folders from the top down. A created name is
// trimmed of leading and trailing spaces, so the folder reached may be spelt differently from
// `folder`; returns the folder reached, or nullopt when a folder could not be created (then
// nothing below it is created either). "" stands for the current folder, "/" for the root.
std::optional<std::string> EnsureFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || IsFolder(folder)) return folder;

  const size_t slash = folder.rfind('/');
  std::string parent;
  std::string_view name = folder;
  if (slash != std::string::npos) {
    auto reached = EnsureFolder(folder.substr(0, slash == 0 ? 1 : slash));
    if (!reached) return std::nullopt;
    parent = std::move(*reached);
    name = std::string_view(folder).substr(slash + 1);
  }
  name = TrimSpaces(name);
  if (name.empty()) return parent;
  std::string created = parent;
  if (!created.empty() && created.back() != '/') created += '/';
  created += name;
  if (name == "." || name == "..") return created;
  if (::mkdir(created.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(created))) {
    return std::nullopt;
  }
  return created;
}

}  // namespace

void CreateTargetFolders(const std::string& targetPath) {
  const size_t slash = targetPath.rfind('/');
  if (slash == std::string::npos) return;
  EnsureFolder(targetPath.substr(0, slash + 1));
}

int PrepareTarget(const char* path) {
  if (path == nullptr) return -1;
  const std::string target(path);
  if (ConfirmReconvert(target)) return -2;
  CreateTargetFolders(target);
  return 0;
}

}  // namespace velmo::engine
