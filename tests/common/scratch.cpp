/*
 * Gives each test folders and files below one scratch root. MakeScratchFolder names folders
 * uniquely per process and call, and ScratchDir wraps one such folder and removes it when the
 * object is destroyed. The read and write helpers work on whole files, and CopyFixture gives a
 * writable copy of a shared fixture. Filesystem errors are collected in error codes and otherwise
 * ignored, apart from the results named below.
 */
#include "tests/common/scratch.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace velmo::testsupport {

namespace fs = std::filesystem;

fs::path ScratchRoot() {
  const char* root = std::getenv("VELMO_TEST_TMP");
  // An empty VELMO_TEST_TMP counts as unset.
  return root != nullptr && root[0] != '\0' ? fs::path(root) : fs::temp_directory_path();
}

std::string MakeScratchFolder(const std::string& name) {
  // The atomic counter gives threads in one process distinct names, such as "case-4242-3" for the
  // third folder made by process 4242.
  static std::atomic<int> counter{0};
  const fs::path folder =
      ScratchRoot() / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  std::error_code ec;
  // Clears anything left under the same name, for example by an earlier process that had the same
  // id. Any error is ignored, so the returned folder may not exist.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  return folder.string();
}

ScratchDir::ScratchDir(const std::string& name) : path_(MakeScratchFolder(name)) {}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Gives the owner full rights on the top folder first, so a test that made it read-only does not
  // stop the removal. Folders below it are not changed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScratchDir::str(const std::string& child) const {
  // An empty child gives the folder itself.
  return (child.empty() ? path_ : path_ / child).string();
}

std::u16string ScratchDir::wide(const std::string& child) const {
  return text::Utf8ToUtf16Lossy(str(child));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The result is the stream's state after the flush, so it is false when the file could not be
  // opened or written.
  return static_cast<bool>(out.flush());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, Bytes(text.begin(), text.end()));
}

std::string FixturePath(const std::string& name) {
  return std::string(VELMO_FIXTURES_DIR) + "/" + name;
}

std::string CopyFixture(const std::string& name, const std::string& folder, const std::string& as) {
  const fs::path target = fs::path(folder) / (as.empty() ? name : as);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::copy_file(FixturePath(name), target, fs::copy_options::overwrite_existing, ec);
  if (ec) return "";
  // Fixtures may be read-only, so owner read and write rights are added to the copy. A failure
  // here still returns the path.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return target.string();
}

}  // namespace velmo::testsupport
