// Where the port keeps its files: configuration folder, debug log, library folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/locations.h"
#include "platform/registry.h"
#include "tests/platform/hive_test_support.h"

namespace velmo::platform {
namespace {

TEST(Locations, ConfigFolderIsThisBuildsEtc) {
  // The folder ends in "/" so file names can be appended directly, as with machine.reg in the
  // registry tests.
  EXPECT_EQ(ConfigFolder(), std::string(VELMO_BINARY_DIR) + "/etc/velmora/");
}

TEST(Locations, DebugLogAppendsLinesInAPrivateFile) {
  const std::string state = velmo::testing::ScratchFolder() + "/state";
  // setenv changes this process's environment for any later test as well.
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  EXPECT_EQ(DebugLogPath(), state + "/velmora/tnddebug.log");
  AppendDebugLog("In CVlmConvFilterBox::OnOK ...\n");
  AppendDebugLog("Out CVlmConvFilterBox::OnOK");
  EXPECT_EQ(velmo::testing::ReadAll(DebugLogPath()),
            "In CVlmConvFilterBox::OnOK ...\nOut CVlmConvFilterBox::OnOK\n");
  struct stat st {};
  ASSERT_EQ(stat(DebugLogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((state + "/velmora").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without XDG_STATE_HOME the log lives below the home folder.
  unsetenv("XDG_STATE_HOME");
  // The folder is never created here; only the path is computed.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DebugLogPath(), "/home/someone/.local/state/velmora/tnddebug.log");
}

TEST(Locations, LibraryOfAnAddress) {
  // The address of a function inside the platform library is enough to find the file that library
  // was loaded from.
  const std::string path =
      PathOfLibraryContaining(reinterpret_cast<const void*>(&velmo::reg::HiveFile));
  EXPECT_EQ(path, std::string(VELMO_BINARY_DIR) + "/lib/libvlmplatform.so");
  EXPECT_EQ(FolderOfLibraryContaining(reinterpret_cast<const void*>(&velmo::reg::HiveFile)),
            std::string(VELMO_BINARY_DIR) + "/lib/");
  // A null address matches no library and gives an empty path.
  EXPECT_EQ(PathOfLibraryContaining(nullptr), "");
  EXPECT_EQ(FolderOfLibraryContaining(nullptr), "");
}

}  // namespace
}  // namespace velmo::platform
