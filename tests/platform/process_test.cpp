// Starting programs without a shell: exit statuses, arguments passed verbatim, a pipe on the
// child's standard input, detached children, and desktop openings recorded in the test log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "tests/platform/hive_test_support.h"

namespace velmo::platform {
namespace {

using velmo::testing::ReadAll;
using velmo::testing::ScratchFolder;

const std::string kChild = VELMO_TEST_CHILD;

// Waits (bounded) for a file a detached child writes.
bool WaitForFile(const std::string& path, const std::string& expected) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadAll(path) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Spawn, WaitsAndReportsTheExitStatus) {
  EXPECT_EQ(SpawnAndWait(kChild, {"exit", "0"}), 0);
  EXPECT_EQ(SpawnAndWait(kChild, {"exit", "7"}), 7);
  EXPECT_EQ(SpawnAndWait(kChild, {"exit", "261"}), 5);  // the low 8 bits, as on Linux
  EXPECT_EQ(SpawnAndWait("/nonexistent/program"), -1);
  EXPECT_EQ(SpawnAndWait(""), -1);
  EXPECT_EQ(SpawnAndWait("true"), 0);  // found through PATH
}

TEST(Spawn, ArgumentsReachTheChildVerbatim) {
  const std::string out = ScratchFolder() + "/args.txt";
  const std::vector<std::string> args = {"two words", "$(touch /tmp/never)", "'quoted'",
                                         "semi;colon", "", "-dash", "\xC3\xBC"};
  std::vector<std::string> full = {"args", out};
  full.insert(full.end(), args.begin(), args.end());
  ASSERT_EQ(SpawnAndWait(kChild, full), 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(ReadAll(out), expected);
}

TEST(Spawn, DetachedChildrenRunOnTheirOwn) {
  const std::string out = ScratchFolder() + "/detached.txt";
  ASSERT_TRUE(SpawnDetached(kChild, {"args", out, "hello"}));
  EXPECT_TRUE(WaitForFile(out, "hello\n"));
  EXPECT_FALSE(SpawnDetached("/nonexistent/program"));
}

TEST(PipedChild, FeedsTheChildsStandardInput) {
  const std::string out = ScratchFolder() + "/copy.bin";
  std::string data;
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>(i * 7 + i / 256));
  PipedChild child;
  ASSERT_TRUE(child.Start(kChild, {"copy", out}));
  EXPECT_GT(child.pid(), 0);
  // More than a pipe holds, in uneven pieces.
  for (size_t at = 0; at < data.size(); at += 70001) {
    ASSERT_TRUE(child.Write(data.data() + at, std::min<size_t>(70001, data.size() - at)));
  }
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadAll(out), data);
  EXPECT_EQ(child.Wait(), -1);  // waited already
  EXPECT_FALSE(child.Write("x", 1));
}

TEST(PipedChild, AChildThatStopsReadingDoesNotKillTheWriter) {
  PipedChild child;
  ASSERT_TRUE(child.Start(kChild, {"exit", "3"}));
  const std::string block(1 << 16, 'x');
  bool broke = false;
  for (int i = 0; i < 1000 && !broke; ++i) broke = !child.Write(block.data(), block.size());
  EXPECT_TRUE(broke);
  EXPECT_EQ(child.Wait(), 3);
  // No SIGPIPE is left pending for the process either.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PipedChild, StartFailsCleanlyForAMissingProgram) {
  PipedChild child;
  EXPECT_FALSE(child.Start("/nonexistent/program"));
  EXPECT_EQ(child.pid(), -1);
  EXPECT_FALSE(child.Write("x", 1));
  EXPECT_EQ(child.Wait(), -1);
}

TEST(OpenWithDesktop, IsRecordedInTheOpenLogDuringTests) {
  const char* log = std::getenv("VELMO_OPEN_LOG");
  ASSERT_NE(log, nullptr);  // run-isolated.sh always sets it: nothing opens on a desktop
  const std::string before = ReadAll(log);
  EXPECT_TRUE(OpenWithDesktop("/music/converted/"));
  EXPECT_TRUE(OpenWithDesktop("https://example.org/velmora#topic5"));
  EXPECT_FALSE(OpenWithDesktop(""));
  EXPECT_EQ(ReadAll(log), before + "/music/converted/\nhttps://example.org/velmora#topic5\n");
}

}  // namespace
}  // namespace velmo::platform
