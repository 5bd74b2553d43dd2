// The real VelmoMgr program fed a hand-off through a pipe, with every hive in the test's own
// folder and the engine's console interface: messages, exit statuses and a real conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/test_support.h"

namespace velmo {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string errors;
};

std::vector<uint8_t> Units(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

// Starts VelmoMgr with `input` on its standard input; standard error goes to a file.
pid_t StartManager(const std::vector<uint8_t>& input, const std::string& errorsFile) {
  const std::string command = std::string(std::getenv("VELMO_BIN_DIR")) + "/VelmoMgr";
  setenv("VELMO_UI", "console", 1);
  // Standard input is a pipe we write the hand-off into; standard error goes to a file.
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    FILE* err = std::fopen(errorsFile.c_str(), "w");
    if (err) dup2(fileno(err), STDERR_FILENO);
    execl(command.c_str(), command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  size_t at = 0;
  while (at < input.size()) {
    const ssize_t n = write(in[1], input.data() + at, input.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(in[1]);
  return child;
}

Outcome FinishManager(pid_t child, const std::string& errorsFile) {
  Outcome outcome;
  int childStatus = 0;
  if (child <= 0 || waitpid(child, &childStatus, 0) != child) return outcome;
  outcome.status = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : -1;
  std::ifstream errors(errorsFile);
  outcome.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return outcome;
}

Outcome RunManager(const std::vector<uint8_t>& input, const std::string& errorsFile) {
  return FinishManager(StartManager(input, errorsFile), errorsFile);
}

class VelmoMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearUserSettings();
    testing::SetUserNumber(settings::kBeepOn, 0);
  }
  ScratchDir dir;
};

TEST_F(VelmoMgrTest, HandOffCasesGiveTheirMessagesAndStatuses) {
  testing::WriteSineWav(dir.str("song.wav"), 2000);
  const std::u16string song = dir.wide("song.wav");
  struct Case {
    const char* what;
    std::u16string input;
    int status;
    const char* message;  // expected on standard error, or "" for none
  };
  const Case cases[] = {
      {"byte order mark: no target", u"\uFEFF2\n" + song + u"\n", 5, "Internal error #1404. Cannot initialize engine."},
      {"empty input", u"", 5, "Internal error #1404. Cannot initialize engine."},
      {"target only", u"6\n", 5, "No files to convert."},
      {"path with carriage return is dropped", u"6\n" + song + u"\r\n", 5, "No files to convert."},
      {"converts", u"6\n" + song + u"\n\n/ignored\n", 0, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const Outcome out = RunManager(Units(tc.input), dir.str("errors.txt"));
    EXPECT_EQ(out.status, tc.status);
    if (*tc.message) {
      EXPECT_NE(out.errors.find(tc.message), std::string::npos) << out.errors;
    }
  }
  EXPECT_TRUE(fs::exists(dir.path() / "song.flac") || fs::exists(dir.path() / "song.wav"));
}

TEST_F(VelmoMgrTest, UnregisteredEngineSaysReinstall) {
  const char* classes = std::getenv("VELMO_CLASSES_HIVE");
  ASSERT_NE(classes, nullptr);
  const std::string saved = std::string(classes) + ".saved";
  fs::rename(classes, saved);
  const Outcome out = RunManager(Units(u"2\n/\n"), dir.str("errors.txt"));
  fs::rename(saved, classes);
  EXPECT_EQ(out.status, 5);
  EXPECT_NE(out.errors.find("Internal error #1402. Engine is not correctly installed.\n"
                            "Please reinstall Velmora Audio Converter."),
            std::string::npos)
      << out.errors;
}

TEST_F(VelmoMgrTest, RealWavConversionThroughTheManager) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::SetUserNumber(settings::kAllowReconvert, 1);
  const auto pcm = testing::SinePcm16(50000);
  testing::WriteBytes(dir.str("in/tone one.wav"), testing::MakeWave(1, 2, 44100, 16, pcm));
  const Outcome out = RunManager(Units(u"1\n" + dir.wide("in") + u"\n"), dir.str("errors.txt"));
  EXPECT_EQ(out.status, 0) << out.errors;
  const auto target = testing::ReadBytes(dir.str("out/tone one.wav"));
  ASSERT_EQ(target.size(), pcm.size() + 46);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), target.begin() + 46));
}

// SIGTERM and SIGHUP (a session ending, a service stop) cancel the batch like Cancel: the file
// being written is removed, the source stays, and the manager ends normally.
TEST_F(VelmoMgrTest, TerminationSignalsCancelTheBatch) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::WriteSineWav(dir.str("in/long.wav"), 44100 * 120);
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = StartManager(Units(u"6\n" + dir.wide("in") + u"\n"), dir.str("errors.txt"));
    EXPECT_TRUE(testing::WaitForPartialTarget(dir.path() / "out"));
    kill(child, sig);
    const Outcome out = FinishManager(child, dir.str("errors.txt"));
    EXPECT_EQ(out.status, 0) << "ends normally, not killed";
    EXPECT_NE(out.errors.find(dir.str("in/long.wav") + ": conversion cancelled."), std::string::npos)
        << out.errors;
    EXPECT_TRUE(fs::exists(dir.path() / "in/long.wav"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
}

// A Latin-1 name travels in the hand-off as UTF-16 with its undecodable byte as a lone unit:
// the file is found, converts under its own name, and a sibling differing only in that byte
// stays a file of its own.
TEST_F(VelmoMgrTest, NamesThatAreNotUtf8TravelInTheHandOff) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  const std::vector<std::string> names = {"Caf\xE9.wav", "Caf\xE8.wav"};
  for (const auto& name : names) testing::WriteSineWav(dir.str("in/" + name), 2000);
  std::u16string input = u"6\n";
  for (const auto& name : names) input += text::PathFromLocal(dir.str("in/" + name)) + u"\n";
  const Outcome out = RunManager(Units(input), dir.str("errors.txt"));
  EXPECT_EQ(out.status, 0) << out.errors;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "Caf\xE9.flac"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "Caf\xE8.flac"));
}

}  // namespace
}  // namespace velmo
