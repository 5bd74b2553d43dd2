// Registry keys over hive files: open and create, reads with the registry's rules, writes that
// keep the user's text, concurrent writers, overrides and default locations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/locations.h"
#include "platform/registry.h"
#include "tests/platform/hive_test_support.h"

namespace velmo::reg {
namespace {

using testing::HiveTest;
using testing::ReadAll;
using testing::WriteAll;

// Backslashes separate the key's four levels, as in the registry.
constexpr char kKey[] = "Software\\Tarnwick Development\\Velmo\\Converter";

using RegistryTest = HiveTest;

TEST_F(RegistryTest, ValuesRoundTripThroughReadableText) {
  // Each case gives a value's name, its text, and the exact line expected in the file.
  struct Case {
    const char* name;
    std::string text;
    const char* stored;  // how the line reads in the file
  };
  // The cases cover doubled backslashes, escaped quotes in values and in names, UTF-8 bytes stored
  // as they are, an empty text, and the empty name written as @.
  const Case cases[] = {
      {"Plain", "/home/ana/Music/", "\"Plain\"=\"/home/ana/Music/\""},
      {"Backslash", "C:\\dir\\", "\"Backslash\"=\"C:\\\\dir\\\\\""},
      {"Quote", "say \"hi\"", "\"Quote\"=\"say \\\"hi\\\"\""},
      {"Unicode", "M\xC3\xBCsik \xE2\x99\xAB", "\"Unicode\"=\"M\xC3\xBCsik \xE2\x99\xAB\""},
      {"Empty", "", "\"Empty\"=\"\""},
      {"", "default", "@=\"default\""},
      {"Name \"quoted\"", "v", "\"Name \\\"quoted\\\"\"=\"v\""},
  };
  // Create makes both the key and the hive file that HiveTest pointed at the scratch folder.
  auto key = Key::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  for (const Case& c : cases) ASSERT_TRUE(key->WriteText(c.name, c.text)) << c.name;
  ASSERT_TRUE(key->WriteNumber("TargetDirOn", 1));
  ASSERT_TRUE(key->WriteNumber("Big", 0xDEADBEEF));

  const std::string file = ReadAll(user_);
  // rfind with position 0 tests for a prefix: a fresh hive starts with the key's header and
  // nothing before it.
  EXPECT_EQ(file.rfind(std::string("[") + kKey + "]\n", 0), 0u) << file;
  EXPECT_NE(file.find("\"TargetDirOn\"=dword:00000001\n"), std::string::npos);
  // Numbers are written as eight lower-case hex digits, so 0xDEADBEEF becomes "deadbeef".
  EXPECT_NE(file.find("\"Big\"=dword:deadbeef\n"), std::string::npos);

  // A newly opened key reads the file, not the writer's copy.
  auto reread = Key::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(reread);
  for (const Case& c : cases) {
    EXPECT_NE(file.find(std::string(c.stored) + "\n"), std::string::npos) << c.stored;
    std::string value;
    EXPECT_TRUE(reread->ReadText(c.name, value)) << c.name;
    EXPECT_EQ(value, c.text);
  }
  uint32_t n = 0;
  EXPECT_TRUE(reread->ReadNumber("targetdiron", n));  // names ignore case, as in the registry
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(reread->ReadNumber("Big", n));
  EXPECT_EQ(n, 0xDEADBEEFu);
}

TEST_F(RegistryTest, NumbersAreReadIntoFourBytesWithoutLookingAtTheType) {
  WriteAll(user_,
           "[K]\n\"Empty\"=\"\"\n\"One\"=\"1\"\n\"Three\"=\"abc\"\n\"Four\"=\"abcd\"\n"
           "\"Num\"=dword:00000007\n");
  const auto key = Key::Open(Hive::CurrentUser, "K");
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    bool readable;
    uint32_t value;
  };
  // Text bytes fill the number from its low byte upwards, so "abc" gives 0x61 | 0x62 << 8 | 0x63
  // << 16 = 0x00636261. Texts of up to three characters are read; four are not.
  for (const Case& c : {Case{"Empty", true, 0}, Case{"One", true, 0x31},
                        Case{"Three", true, 0x00636261}, Case{"Four", false, 0},
                        Case{"Num", true, 7}, Case{"Missing", false, 0}}) {
    // The start value 0xFFFF forces a readable case to overwrite all four bytes, so Empty must
    // really read as 0.
    uint32_t v = 0xFFFF;
    EXPECT_EQ(key->ReadNumber(c.name, v), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(v, c.value) << c.name;
    }
  }
  std::string text = "fallback";
  // A failed read leaves the caller's string untouched.
  EXPECT_FALSE(key->ReadText("Num", text));  // a number is not a text
  EXPECT_EQ(text, "fallback");
}

TEST_F(RegistryTest, TextReadsAreBoundedByTheCallersBuffer) {
  auto key = Key::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  // As these checks show, a text of n characters needs a bound of at least n + 1. With the default
  // bound, 259 characters read and 260 do not; a bound of 261 admits 260.
  ASSERT_TRUE(key->WriteText("Fits", std::string(259, 'a')));
  ASSERT_TRUE(key->WriteText("TooLong", std::string(260, 'b')));
  std::string v = "fallback";
  EXPECT_TRUE(key->ReadText("Fits", v));
  EXPECT_EQ(v.size(), 259u);
  v = "fallback";
  EXPECT_FALSE(key->ReadText("TooLong", v));
  EXPECT_EQ(v, "fallback");
  EXPECT_TRUE(key->ReadText("TooLong", v, 261));
  // A bound of 0 refuses every text, even one that would otherwise fit.
  EXPECT_FALSE(key->ReadText("Fits", v, 0));
  // The free function returns nullopt instead of false, and takes the same bound.
  EXPECT_EQ(ReadText(Hive::CurrentUser, kKey, "TooLong"), std::nullopt);
  EXPECT_EQ(ReadText(Hive::CurrentUser, kKey, "Fits", 1024)->size(), 259u);
}

TEST_F(RegistryTest, OpenFindsOnlyExistingKeysAndCreateMakesThem) {
  EXPECT_FALSE(Key::Open(Hive::CurrentUser, kKey));  // no hive file yet
  ASSERT_TRUE(Key::Create(Hive::CurrentUser, "A\\B\\C"));
  EXPECT_TRUE(Key::Open(Hive::CurrentUser, "A\\B\\C"));
  EXPECT_TRUE(Key::Open(Hive::CurrentUser, "a\\b"));  // implied by its sub-key
  // Backslashes at either end are ignored.
  EXPECT_TRUE(Key::Open(Hive::CurrentUser, "\\A\\"));
  EXPECT_FALSE(Key::Open(Hive::CurrentUser, "A\\B\\D"));
  // An empty segment is refused by Open and by Create alike.
  EXPECT_FALSE(Key::Open(Hive::CurrentUser, "A\\\\B"));
  EXPECT_FALSE(Key::Create(Hive::CurrentUser, "A\\\\B"));
  EXPECT_FALSE(Key::Open(Hive::LocalMachine, "A"));  // other hives are other files

  ASSERT_TRUE(Key::Create(Hive::CurrentUser, "A\\X"));
  // Only direct children are listed: C, under B, is not.
  EXPECT_EQ(Key::Open(Hive::CurrentUser, "A")->SubKeys(), (std::vector<std::string>{"B", "X"}));
  EXPECT_TRUE(Key::Open(Hive::CurrentUser, "A\\X")->SubKeys().empty());

  // A key opened for reading refuses writes.
  auto readOnly = Key::Open(Hive::CurrentUser, "A\\X");
  // Open without an Access argument gives a read-only key.
  EXPECT_FALSE(readOnly->WriteNumber("N", 1));
  auto writable = Key::Open(Hive::CurrentUser, "A\\X", Access::ReadWrite);
  EXPECT_TRUE(writable->WriteNumber("N", 1));
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
  auto key = Key::Create(Hive::ClassesRoot, "CLSID\\{X}\\InprocServer32");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteText("", "/lib/x.so"));
  ASSERT_TRUE(key->WriteText("ThreadingModel", "Apartment"));
  EXPECT_TRUE(key->DeleteValue("threadingmodel"));
  EXPECT_FALSE(key->HasValue("ThreadingModel"));
  EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{X}\\InprocServer32")->HasValue("ThreadingModel"));
  // Deleting a value that was never there still succeeds.
  EXPECT_TRUE(key->DeleteValue("NeverThere"));

  // Deleting a key takes all its sub-keys with it.
  EXPECT_TRUE(Key::Delete(Hive::ClassesRoot, "CLSID\\{X}"));
  EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{X}\\InprocServer32"));
  EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{X}"));
  EXPECT_TRUE(Key::Open(Hive::ClassesRoot, "CLSID"));  // the parent stays
  // Deleting an absent key succeeds, whereas HiveDocument::RemoveKey reports false in that case.
  EXPECT_TRUE(Key::Delete(Hive::ClassesRoot, "CLSID\\{X}"));  // already gone
  // The empty path names the root, which is never deleted.
  EXPECT_FALSE(Key::Delete(Hive::ClassesRoot, ""));
}

TEST_F(RegistryTest, HandEditedGarbageKeepsGoodValuesAndSurvivesWrites) {
  const std::string original =
      "; my settings, edited by hand\n"
      "[Software\\Tarnwick Development\\Velmo\\Converter]\n"
      "\"TargetDirOn\"=dword:00000001\n"
      "oops, a stray line\n"
      "\"TargetDir\"=\"/music/out/\"\n"
      "\"Broken\"=dword:xyz\n";
  WriteAll(user_, original);
  auto key = Key::Open(Hive::CurrentUser, kKey, Access::ReadWrite);
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadNumber(Hive::CurrentUser, kKey, "TargetDirOn"), 1u);
  EXPECT_EQ(ReadText(Hive::CurrentUser, kKey, "TargetDir"), "/music/out/");
  // The unreadable "Broken" line is not a value, yet it stays in the file.
  EXPECT_FALSE(key->HasValue("Broken"));

  ASSERT_TRUE(key->WriteNumber("BeepOn", 0));
  ASSERT_TRUE(key->WriteNumber("TargetDirOn", 0));
  // The comment, the stray line and Broken survive. TargetDirOn is rewritten in place, and BeepOn
  // is added after the block's last line.
  EXPECT_EQ(ReadAll(user_),
            "; my settings, edited by hand\n"
            "[Software\\Tarnwick Development\\Velmo\\Converter]\n"
            "\"TargetDirOn\"=dword:00000000\n"
            "oops, a stray line\n"
            "\"TargetDir\"=\"/music/out/\"\n"
            "\"Broken\"=dword:xyz\n"
            "\"BeepOn\"=dword:00000000\n");
}

TEST_F(RegistryTest, WritesThatCannotReachTheFileFailQuietly) {
  // A hive whose folder cannot be made (a file stands where the folder should be).
  WriteAll(folder_ + "/plainfile", "x");
  const std::string blocked = folder_ + "/plainfile/sub/user.reg";
  setenv("VELMO_USER_HIVE", blocked.c_str(), 1);
  // With no reachable file, Create, Open and reads all fail without raising an error.
  EXPECT_FALSE(Key::Create(Hive::CurrentUser, kKey));
  EXPECT_FALSE(Key::Open(Hive::CurrentUser, kKey));
  EXPECT_EQ(ReadNumber(Hive::CurrentUser, kKey, "BeepOn"), std::nullopt);

  // A hive file that cannot be read (a folder by that name) is never replaced.
  const std::string folderHive = folder_ + "/folder.reg";
  // A folder stands where the hive file should be.
  mkdir(folderHive.c_str(), 0700);
  setenv("VELMO_USER_HIVE", folderHive.c_str(), 1);
  EXPECT_FALSE(Key::Create(Hive::CurrentUser, kKey));
  EXPECT_FALSE(Key::Delete(Hive::CurrentUser, kKey));
  struct stat st {};
  ASSERT_EQ(stat(folderHive.c_str(), &st), 0);
  // The failed Create and Delete leave the folder as it was.
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // An open key whose file becomes unwritable: the write fails and the file is unchanged.
  setenv("VELMO_USER_HIVE", user_.c_str(), 1);
  auto key = Key::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteNumber("BeepOn", 1));
  const std::string before = ReadAll(user_);
  // Replacing the lock with a dangling symlink means the lock cannot be taken, so the write must
  // fail.
  unlink((user_ + ".lock").c_str());
  ASSERT_EQ(symlink("/nonexistent-folder/lock", (user_ + ".lock").c_str()), 0);
  EXPECT_FALSE(key->WriteNumber("BeepOn", 0));
  uint32_t v = 0;
  EXPECT_TRUE(key->ReadNumber("BeepOn", v));
  EXPECT_EQ(v, 1u);  // the snapshot follows the file only on success
  EXPECT_EQ(ReadAll(user_), before);
  // The symlink is removed so later writes can make a real lock file.
  unlink((user_ + ".lock").c_str());

  if (geteuid() != 0) {  // folder permissions bind everyone but root
    // A 0500 folder forbids creating files in it, so the write must fail; mode 0700 is restored
    // before going on.
    chmod(folder_.c_str(), 0500);
    EXPECT_FALSE(key->WriteNumber("BeepOn", 0));
    chmod(folder_.c_str(), 0700);
  }
  // A hive made read-only is left alone by every account, the administrator's included.
  for (mode_t readOnly : {0400, 0444}) {
    chmod(user_.c_str(), readOnly);
    EXPECT_FALSE(key->WriteNumber("BeepOn", 0));
    EXPECT_FALSE(Key::Delete(Hive::CurrentUser, kKey));
    EXPECT_EQ(ReadAll(user_), before);
    struct stat mode {};
    ASSERT_EQ(stat(user_.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, readOnly);
  }
  // The hive is made writable again.
  chmod(user_.c_str(), 0600);
}

// A FIFO (or any file that is not a regular file) where the hive or its lock belongs is
// refused at once; reading or writing settings never waits for a writer to appear.
TEST_F(RegistryTest, AFifoInPlaceOfTheHiveNeverBlocks) {
  for (const std::string& fifo : {user_, user_ + ".lock"}) {
    SCOPED_TRACE(fifo);
    // Both paths are cleared so each round starts with only the FIFO in place.
    unlink(user_.c_str());
    unlink((user_ + ".lock").c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The attempt runs on its own thread, so a blocked open shows up as a timeout instead of
    // hanging the test.
    auto attempt = std::async(std::launch::async, [] {
      const bool opened = Key::Open(Hive::CurrentUser, kKey).has_value();
      const bool created = Key::Create(Hive::CurrentUser, kKey).has_value();
      return !opened && !created;
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked on the FIFO";
      // Release the blocked reader: a writer appears and leaves.
      const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
    }
    // Both Open and Create must have failed.
    EXPECT_TRUE(attempt.get());
    struct stat st {};
    // lstat examines the FIFO itself, not anything it could lead to.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // never replaced by a file
    unlink(fifo.c_str());
  }
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues) {
  ASSERT_TRUE(Key::Create(Hive::CurrentUser, kKey));
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 25;
  // Each writer opens its own key and writes 25 distinct names, "w<writer>_<i>" with the value
  // writer * 1000 + i; for example "w3_7" holds 3007. It stops at the first failure.
  auto writeSome = [](int writer) {
    auto key = Key::Open(Hive::CurrentUser, kKey, Access::ReadWrite);
    bool ok = key.has_value();
    for (int i = 0; ok && i < kValuesEach; ++i) {
      ok = key->WriteNumber("w" + std::to_string(writer) + "_" + std::to_string(i),
                            static_cast<uint32_t>(writer * 1000 + i));
    }
    return ok;
  };

  // Threads of one process, each with its own lock descriptor.
  std::vector<std::thread> threads;
  // Several threads may increment the failure count at once, so it is atomic.
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      if (!writeSome(w)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  // Separate processes.
  std::vector<pid_t> children;
  for (int w = kWriters; w < 2 * kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit skips atexit handlers and static destructors, so the child ends without running the
    // test framework's shutdown.
    if (pid == 0) _exit(writeSome(w) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child passes only if it exited normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const auto key = Key::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  // All 8 writers times 25 values, 200 in total, must be present: no rewrite lost another writer's
  // value.
  for (int w = 0; w < 2 * kWriters; ++w) {
    for (int i = 0; i < kValuesEach; ++i) {
      uint32_t v = 0;
      ASSERT_TRUE(key->ReadNumber("w" + std::to_string(w) + "_" + std::to_string(i), v));
      EXPECT_EQ(v, static_cast<uint32_t>(w * 1000 + i));
    }
  }
  // No temporary files are left behind.
  DIR* dir = opendir(folder_.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = readdir(dir)) {
    // An entry starting with ".user.reg." is treated as a leftover temporary file.
    EXPECT_NE(std::string(entry->d_name).rfind(".user.reg.", 0), 0u) << entry->d_name;
  }
  closedir(dir);
}

TEST_F(RegistryTest, AnotherWritersChangeIsSeenAtTheNextOpen) {
  auto first = Key::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->WriteNumber("A", 1));
  // `second` takes its own snapshot, which already includes A.
  auto second = Key::Open(Hive::CurrentUser, kKey, Access::ReadWrite);
  ASSERT_TRUE(second->WriteNumber("B", 2));
  // `first` writes from its stale snapshot, but the file is re-read under the lock.
  ASSERT_TRUE(first->WriteNumber("C", 3));
  // All three values reach the file, so C's write did not undo B's.
  EXPECT_EQ(ReadNumber(Hive::CurrentUser, kKey, "A"), 1u);
  EXPECT_EQ(ReadNumber(Hive::CurrentUser, kKey, "B"), 2u);
  EXPECT_EQ(ReadNumber(Hive::CurrentUser, kKey, "C"), 3u);
  EXPECT_TRUE(first->HasValue("B"));  // the writer's snapshot now follows the file
}

TEST_F(RegistryTest, HiveFilesFollowTheOverridesAndTheDefaultLocations) {
  // These are the overrides HiveTest::SetUp sets.
  EXPECT_EQ(HiveFile(Hive::CurrentUser), user_);
  EXPECT_EQ(HiveFile(Hive::LocalMachine), machine_);
  EXPECT_EQ(HiveFile(Hive::ClassesRoot), classes_);

  unsetenv("VELMO_USER_HIVE");
  unsetenv("VELMO_MACHINE_HIVE");
  unsetenv("VELMO_CLASSES_HIVE");
  // With the overrides gone, XDG_CONFIG_HOME decides where the user hive lives.
  setenv("XDG_CONFIG_HOME", (folder_ + "/xdg").c_str(), 1);
  EXPECT_EQ(HiveFile(Hive::CurrentUser), folder_ + "/xdg/velmora/user.reg");
  unsetenv("XDG_CONFIG_HOME");
  // Without XDG_CONFIG_HOME, the user hive falls back to HOME/.config. The machine and classes
  // hives stay in ConfigFolder either way.
  setenv("HOME", (folder_ + "/home").c_str(), 1);
  EXPECT_EQ(HiveFile(Hive::CurrentUser), folder_ + "/home/.config/velmora/user.reg");
  EXPECT_EQ(HiveFile(Hive::LocalMachine), platform::ConfigFolder() + "machine.reg");
  EXPECT_EQ(HiveFile(Hive::ClassesRoot), platform::ConfigFolder() + "classes.reg");
  EXPECT_EQ(platform::ConfigFolder(), std::string(VELMO_BINARY_DIR) + "/etc/velmora/");

  // A new user hive and its folder are private to the user.
  ASSERT_TRUE(Key::Create(Hive::CurrentUser, kKey));
  struct stat st {};
  ASSERT_EQ(stat((folder_ + "/home/.config/velmora/user.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ + "/home/.config/velmora").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, AnAdministratorsWriteLeavesTheHiveToItsOwner) {
  auto key = Key::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  struct stat st {};
  ASSERT_EQ(stat((user_ + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // any account can take the lock
  // chown to another account needs root, so the rest is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "only an administrator writes another account's hive";
  // This is an account id other than the one running the test.
  constexpr uid_t kOther = 65534;
  ASSERT_EQ(chown(user_.c_str(), kOther, kOther), 0);
  // After a write made as root, the hive keeps the other account as owner and group, with mode
  // 0600.
  ASSERT_TRUE(key->WriteNumber("BeepOn", 1));
  ASSERT_EQ(stat(user_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_gid, kOther);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, ASymlinkedHiveStaysALink) {
  const std::string real = folder_ + "/real.reg";
  WriteAll(real, "[K]\n");
  const std::string link = folder_ + "/link.reg";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  setenv("VELMO_USER_HIVE", link.c_str(), 1);
  auto key = Key::Open(Hive::CurrentUser, "K", Access::ReadWrite);
  ASSERT_TRUE(key);
  // The write goes through the link into the real file.
  ASSERT_TRUE(key->WriteNumber("N", 5));
  struct stat st {};
  // lstat confirms the path is still a link and was not replaced by a file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(real), "[K]\n\"N\"=dword:00000005\n");
}

}  // namespace
}  // namespace velmo::reg
