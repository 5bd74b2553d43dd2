// velmo-convert's progress on a real pseudo-terminal of 40 and 200 columns: the count, the bar
// and the time left on one line redrawn in place that fits the terminal; no escape codes with
// NO_COLOR set or off a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "../core/test_support.h"
#include "cli/progress_line.h"
#include "bar_place.h"
#include "run_cli.h"

namespace velmo {
namespace {

using testing::ScratchDir;

struct PtyRun {
  int status = -1;
  std::string screen;  // everything written to the terminal
};

constexpr char kExistingQuestion[] = "[S]kip All or [R]econvert All? ";

// Runs velmo-convert on a pseudo-terminal `columns` wide, NO_COLOR set or not; `answer` is
// typed when it asks what to do with existing targets.
PtyRun RunOnTerminal(const std::vector<std::string>& args, unsigned short columns, bool noColour,
                     const std::string& answer = "") {
  const std::string program = std::string(std::getenv("VELMO_BIN_DIR")) + "/velmo-convert";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (noColour) setenv("NO_COLOR", "1", 1);
    else unsetenv("NO_COLOR");
    unsetenv("COLUMNS");
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  PtyRun run;
  if (pid < 0) return run;
  bool answered = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    run.screen.append(buffer, static_cast<size_t>(n));
    if (!answered && !answer.empty() && run.screen.find(kExistingQuestion) != std::string::npos) {
      if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      answered = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The lines as drawn: split at carriage returns and line feeds.
std::vector<std::string> Drawn(const std::string& screen) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : screen) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseCliTestSettings(dir);
    // Long enough, and slowed to a quarter of the processor, for a time left to show.
    testing::WriteSineWav(dir.str("in/first song with a long name.wav"), 44100 * 40);
    // Wide characters take two columns each: the line must still fit.
    testing::WriteSineWav(dir.str("in/CD2/\u4e8c\u756a\u76ee\u306e\u66f2\u306e\u540d\u524d.wav"),
                          44100 * 40);
  }
  ScratchDir dir;
};

TEST_F(TerminalDisplayTest, OneLineInPlaceThatFitsTheTerminal) {
  for (const unsigned short columns : {40, 200}) {
    for (const bool noColour : {false, true}) {
      SCOPED_TRACE(::testing::Message() << columns << (noColour ? " NO_COLOR" : ""));
      const PtyRun run = RunOnTerminal({"--to", "flac", "--existing", "reconvert", "--limit-cpu",
                                        "25", dir.str("in")},
                                       columns, noColour);
      EXPECT_EQ(run.status, 0) << run.screen;
      EXPECT_NE(run.screen.find("[1/2] "), std::string::npos) << run.screen;
      EXPECT_NE(run.screen.find("[2/2] "), std::string::npos) << run.screen;
      EXPECT_NE(run.screen.find("\u2501"), std::string::npos) << "the bar: " << run.screen;
      EXPECT_NE(run.screen.find(" left"), std::string::npos) << "time left: " << run.screen;
      EXPECT_NE(run.screen.find("2 files converted in "), std::string::npos) << run.screen;
      EXPECT_EQ(run.screen.find("\n[", 0), std::string::npos) << "redrawn in place: " << run.screen;
      EXPECT_EQ(run.screen.find('\033') != std::string::npos, !noColour) << run.screen;
      // Files are shown by their path within the folder given, not by their full path.
      EXPECT_EQ(run.screen.find(dir.str("in")), std::string::npos) << run.screen;
      EXPECT_NE(run.screen.find(columns > 100 ? "CD2/\u4e8c\u756a" : "\u2026\u540d\u524d.wav"),
                std::string::npos)
          << run.screen;
      std::optional<std::pair<size_t, size_t>> bar;
      for (const auto& line : Drawn(run.screen)) {
        if (line.rfind("[", 0) == 0) {
          EXPECT_LT(cli::VisibleColumns(line), columns) << line;
          // One place and width for the bar through the whole run.
          if (!bar) bar = cli::BarPlace(line);
          EXPECT_EQ(cli::BarPlace(line), *bar) << line;
        }
      }
    }
  }
}

TEST_F(TerminalDisplayTest, QuestionsStartOnALineOfTheirOwn) {
  // The targets exist from a first run; the second asks, with its progress line on the screen.
  ASSERT_EQ(testing::RunCli({"--to", "wav", dir.str("in")}, dir).status, 0);
  const PtyRun run = RunOnTerminal({"--to", "wav", dir.str("in")}, 80, true, "s\n");
  EXPECT_EQ(run.status, 1) << "skipped targets are reported: " << run.screen;
  const size_t caption = run.screen.find("Velmora Audio Converter");
  ASSERT_NE(caption, std::string::npos) << run.screen;
  ASSERT_GT(caption, 0u);
  EXPECT_TRUE(run.screen[caption - 1] == '\r' || run.screen[caption - 1] == '\n')
      << "the progress line is taken off first: " << run.screen;
  for (const auto& line : Drawn(run.screen)) {
    if (line.find("Velmora Audio Converter") != std::string::npos) {
      EXPECT_EQ(line.find("\u2500"), std::string::npos) << "no bar before the question: " << line;
    }
  }
}

TEST_F(TerminalDisplayTest, PlainLinesOffATerminal) {
  const testing::CliResult r = testing::RunCli({"--to", "wav", dir.str("in")}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Converting "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmo
