// Scratch folders, whole-file reads and writes, and fixture copies for every test program.
// Everything lives below the test's own scratch area (VELMO_TEST_TMP, set by run-isolated.sh).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmo::testsupport {

using Bytes = std::vector<uint8_t>;

// The scratch area of the running test program: VELMO_TEST_TMP, else the system's temporary
// folder.
std::filesystem::path ScratchRoot();

// A fresh, empty folder below the scratch area, removed (with everything in it) when the
// object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name = "case");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder, or `child` inside it, as a UTF-8 string.
  std::string str(const std::string& child = "") const;
  // The same as UTF-16 (the engine's path type).
  std::u16string wide(const std::string& child = "") const;

 private:
  std::filesystem::path path_;
};

// A new folder below the scratch area that stays after the test (for helpers that hand out
// plain paths); `name` is made unique with the process id and a counter.
std::string MakeScratchFolder(const std::string& name);

Bytes ReadBytes(const std::string& path);
// Writes the whole file, creating its folder; false when it cannot.
bool WriteBytes(const std::string& path, const Bytes& bytes);
std::string ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);

// The path of a shared fixture (read-only: copy before anything writes near it).
std::string FixturePath(const std::string& name);
// A writable copy of a fixture in `folder` (named `as` when given); "" when it cannot be made.
std::string CopyFixture(const std::string& name, const std::string& folder,
                        const std::string& as = "");

}  // namespace velmo::testsupport
