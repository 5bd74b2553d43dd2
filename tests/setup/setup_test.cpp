// The setup program, run as a program in folders of its own: the user's settings created with
// the twelve installed defaults only when missing, and the engine's registration started again
// (velmo-regsvr -s AppPath + engine library) only when the engine cannot be created.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "common/settings_keys.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/common/scratch.h"

namespace fs = std::filesystem;

namespace {

// One run of the setup program: its own hives, and a copy of the program beside a stand-in
// registration program that records its arguments.
class SetupRun {
 public:
  explicit SetupRun(const std::string& name) {
    folder_ = fs::path(std::getenv("VELMO_TEST_TMP")) / name;
    fs::create_directories(folder_ / "bin");
    fs::copy_file(fs::path(VELMO_BINARY_DIR) / "bin" / "VelmoIni", program(),
                  fs::copy_options::overwrite_existing);
    velmo::testsupport::WriteText(folder_ / "bin" / "velmo-regsvr",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/regsvr.args.tmp\"\n"
              "mv \"$(dirname \"$0\")/regsvr.args.tmp\" \"$(dirname \"$0\")/regsvr.args\"\n");
    fs::permissions(folder_ / "bin" / "velmo-regsvr", fs::perms::owner_all);
    setenv("VELMO_USER_HIVE", (folder_ / "user.reg").c_str(), 1);
    setenv("VELMO_MACHINE_HIVE", (folder_ / "machine.reg").c_str(), 1);
    // The build tree's classes hive: the engine is registered there.
    const fs::path classes = fs::path(std::getenv("VELMO_BUILD_ETC")) / "classes.reg";
    fs::copy_file(classes, folder_ / "classes.reg", fs::copy_options::overwrite_existing);
    setenv("VELMO_CLASSES_HIVE", (folder_ / "classes.reg").c_str(), 1);
  }

  fs::path program() const { return folder_ / "bin" / "VelmoIni"; }
  const fs::path& folder() const { return folder_; }
  void ForgetEngine() { velmo::testsupport::WriteText(folder_ / "classes.reg", ""); }
  void SetAppPath(const std::string& appPath) {
    velmo::testsupport::WriteText(folder_ / "machine.reg",
              "[Software\\Tarnwick Development\\Velmo\\Converter]\n\"AppPath\"=\"" + appPath + "\"\n");
  }
  int Run() const { return velmo::platform::SpawnAndWait(program().string()); }

  // The arguments the registration program was started with; empty when it was not started
  // within `wait`.
  std::string RegistrationArguments(std::chrono::milliseconds wait) const {
    const auto end = std::chrono::steady_clock::now() + wait;
    const fs::path args = folder_ / "bin" / "regsvr.args";
    while (!fs::exists(args) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(args) ? velmo::testsupport::ReadText(args) : std::string();
  }

 private:
  fs::path folder_;
};

std::map<std::string, std::string> UserValues() {
  std::map<std::string, std::string> values;
  auto key = velmo::reg::Key::Open(velmo::reg::Hive::CurrentUser, velmo::settings::kConverterKey);
  if (!key) return values;
  std::istringstream hive(velmo::testsupport::ReadText(velmo::reg::HiveFile(velmo::reg::Hive::CurrentUser)));
  for (std::string line; std::getline(hive, line);) {
    if (line.empty() || line[0] != '"') continue;
    const auto eq = line.find("\"=");
    values[line.substr(1, eq - 1)] = line.substr(eq + 2);
  }
  return values;
}

TEST(SetupProgram, FirstRunCreatesExactlyTheTwelveDefaults) {
  SetupRun run("first");
  ASSERT_EQ(run.Run(), 0);
  const std::map<std::string, std::string> expected = {
      {"TargetDirOn", "dword:00000000"}, {"TargetDir", "\"\""},
      {"KeepSourceOn", "dword:00000001"}, {"OpenFolderOn", "dword:00000000"},
      {"LimitCPUOn", "dword:00000000"},   {"LimitCPU", "dword:00000003"},
      {"BeepOn", "dword:00000001"},       {"TwkMP3", "dword:00000008"},
      {"TwkWMA", "dword:0000000f"},       {"TwkOGG", "dword:00000001"},
      {"ForceLameCBR", "dword:00000000"}, {"ShutdownWhenDone", "dword:00000000"},
  };
  EXPECT_EQ(UserValues(), expected);
  EXPECT_EQ(run.RegistrationArguments(std::chrono::milliseconds(300)), "");
}

TEST(SetupProgram, ExistingKeysAreNeverTouched) {
  const std::string hives[] = {
      // some values missing
      "[Software\\Tarnwick Development\\Velmo\\Converter]\n\"BeepOn\"=dword:00000000\n",
      // an empty key, with a hand-written line the reader skips
      "; mine\n[Software\\Tarnwick Development\\Velmo\\Converter]\nthis is not a value\n",
  };
  int n = 0;
  for (const std::string& hive : hives) {
    SetupRun run("existing" + std::to_string(n++));
    velmo::testsupport::WriteText(run.folder() / "user.reg", hive);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(velmo::testsupport::ReadText(run.folder() / "user.reg"), hive);
  }
}

TEST(SetupProgram, SettingsThatCannotBeCreatedFail) {
  SetupRun run("unwritable");
  velmo::testsupport::WriteText(run.folder() / "not-a-folder", "x");
  setenv("VELMO_USER_HIVE", (run.folder() / "not-a-folder" / "user.reg").c_str(), 1);
  EXPECT_EQ(run.Run(), 255);
  EXPECT_EQ(run.RegistrationArguments(std::chrono::milliseconds(300)), "");
}

TEST(SetupProgram, EngineNotCreatableStartsItsRegistration) {
  const struct { const char* appPath; const char* library; } cases[] = {
      {"/opt/velmora/bin/", "/opt/velmora/bin/libvlmconv.so"},
      // AppPath is expected to end with its separator; none is inserted.
      {"/opt/velmora/bin", "/opt/velmora/binlibvlmconv.so"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SetupRun run("register" + std::to_string(n++));
    run.ForgetEngine();
    run.SetAppPath(c.appPath);
    EXPECT_EQ(run.Run(), 0) << c.appPath;
    EXPECT_EQ(run.RegistrationArguments(std::chrono::seconds(10)),
              std::string("-s\n") + c.library + "\n");
  }
}

TEST(SetupProgram, EngineNotCreatableWithoutAppPathFails) {
  SetupRun run("noapppath");
  run.ForgetEngine();
  velmo::testsupport::WriteText(run.folder() / "machine.reg", "");
  EXPECT_EQ(run.Run(), 255);
  EXPECT_EQ(run.RegistrationArguments(std::chrono::milliseconds(300)), "");
  // The settings were still made to exist before the engine was looked at.
  EXPECT_EQ(UserValues().size(), 12u);
}

// The build tree's own program and registration program repair a classes hive that lost the
// engine: AppPath (bin/) plus the engine library names the engine there too.
TEST(SetupProgram, BuildTreeRegistrationRepairsTheEngine) {
  SetupRun run("repair");
  run.ForgetEngine();
  const fs::path machine = fs::path(std::getenv("VELMO_BUILD_ETC")) / "machine.reg";
  fs::copy_file(machine, run.folder() / "machine.reg", fs::copy_options::overwrite_existing);
  EXPECT_EQ(velmo::platform::SpawnAndWait(VELMO_BINARY_DIR "/bin/VelmoIni"), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (velmo::testsupport::ReadText(run.folder() / "classes.reg").find("Velmo.Converter") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(velmo::testsupport::ReadText(run.folder() / "classes.reg").find("Velmo.Converter"), std::string::npos);
  // Once registered, a second run finds the engine and starts nothing.
  EXPECT_EQ(velmo::platform::SpawnAndWait(VELMO_BINARY_DIR "/bin/VelmoIni"), 0);
}

}  // namespace
