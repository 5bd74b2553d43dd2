// The terminal front end as a user runs it: options, exit statuses, report lines, odd paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/test_support.h"
#include "common/format_table.h"
#include "run_cli.h"

namespace velmo {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

using Result = testing::CliResult;
using testing::FinishCli;
using testing::RunCli;
using testing::StartCli;

// Each test gets a fresh scratch folder and the settings from UseCliTestSettings, so targets land
// in its out folder unless an option says otherwise.
class VelmoConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseCliTestSettings(dir);
  }
  ScratchDir dir;
};

TEST_F(VelmoConvertTest, UsageErrorsExitWithTwo) {
  // One refused command line and a piece of text that its error output must contain.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Most cases end with x, a path that does not exist. A missing source alone gives status 1, so
  // status 2 shows the options were refused before any file was looked at.
  const Case cases[] = {
      {{}, "--to"},
      {{"--to", "aiff", "x"}, "unknown format"},
      {{"--to", "mp3"}, "no files"},
      {{"--to", "mp3", "--quality", "best", "x"}, "--quality"},
      {{"--to", "mp3", "--bitrate", "12k", "x"}, "--bitrate"},
      {{"--to", "mp3", "--quality", "low", "--bitrate", "128", "x"}, "either"},
      {{"--to", "mp3", "--existing", "maybe", "x"}, "--existing"},
      {{"--frobnicate"}, "unknown option"},
      {{"--to", "wav", "--delete-source", "--keep-source", "x"}, "either --delete-source"},
      {{"--to", "wav", "-o"}, "--output needs"},
      {{"--to", "wav", "--output", "", "x"}, "--output needs"},
      {{"--to", "wav", "-o", "a", "-o", "b", "x"}, "--output once"},
      {{"--to", "wav", "-o", "/dev/null", "x"}, "'/dev/null' is not a folder"},
      {{"--to", "wav", "--sort", "genre", "x"}, "--sort takes"},
      {{"--to", "wav", "--limit-cpu", "60", "x"}, "--limit-cpu takes"},
      {{"--to", "wav", "--limit-cpu"}, "--limit-cpu takes"},
      {{"--to", "wav", "--jobs", "0", "x"}, "--jobs takes a whole number from 1 to 64"},
      {{"--to", "wav", "-j", "65", "x"}, "--jobs takes"},
      {{"--to", "wav", "-j", "2x", "x"}, "--jobs takes"},
      {{"--to", "wav", "-j", "-3", "x"}, "--jobs takes"},
      {{"--to", "wav", "--jobs"}, "--jobs takes"},
      {{"--to", "wav", "-j", "2", "--jobs", "3", "x"}, "--jobs once"},
      {{"--to", "mp3", "--bitrate", "100", dir.str()}, "Bitrate setting you choosen is not valid or not supported."},
      {{"--to", "wav", "--bitrate", "128", dir.str()}, "--bitrate does not apply to wav"},
      {{"--to", "mp3", "--bitrate", "100", dir.str()}, "(mp3 takes 32, 40, 48, "},
      {{"--to", "flac", "--bitrate", "9", dir.str()}, "(flac takes 0 to 8)"},
      {{"--to", "ape", "--bitrate", "1500", dir.str()}, "(ape takes 1000, 2000, 3000 or 4000)"},
      {{"--to=flac", "--quality=best", "x"}, "--quality takes"},
      {{"--to=", "x"}, "unknown format ''"},
      {{"--to", "flac", "--quiet=yes", "x"}, "--quiet takes no value"},
  };
  for (const auto& tc : cases) {
    const Result r = RunCli(tc.args, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(tc.says), std::string::npos) << r.err;
    // The first and last "velmo-convert: " prefixes must be found at the same place, so the error
    // output holds at most one such line.
    EXPECT_EQ(r.err.find("velmo-convert: "), r.err.rfind("velmo-convert: ")) << "one line: " << r.err;
  }
  const Result version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("Velmora Audio Converter 3.12"), std::string::npos) << version.out;
  const Result help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velmo-convert"), std::string::npos);
  // Every line fits an 80-column terminal.
  for (size_t start = 0, end; start < help.out.size(); start = end + 1) {
    end = help.out.find('\n', start);
    if (end == std::string::npos) end = help.out.size();
    EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
  }
  const Result formats = RunCli({"--formats"}, dir);
  EXPECT_EQ(formats.status, 0);
  // rfind from position 0 only matches at the very start, so wav must be the first format listed.
  EXPECT_EQ(formats.out.rfind("wav\n", 0), 0u) << formats.out;
}

TEST_F(VelmoConvertTest, AttachedValuesFormatNamesInAnyCaseAndUnwritableFormats) {
  testing::WriteSineWav(dir.str("in/a.wav"), 3000);
  // Both options use the attached =value form. The upper-case FLAC must still select flac, which
  // gives eq/a.flac.
  const Result r = RunCli({"--to=FLAC", "--output=" + dir.str("eq"), dir.str("in")}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "eq" / "a.flac"));

  // A format this build cannot write is refused before any file is looked at; one it can write
  // goes on to the files (here a missing one).
  const std::string writable = RunCli({"--formats"}, dir).out;
  // Each format in the table is run against a missing path. A listed one passes the option checks
  // and fails on the file with 1. An unlisted one is refused with 2 and the "cannot write"
  // message.
  for (const FormatFacts& format : kFormats) {
    const std::string name(format.name);
    SCOPED_TRACE(name);
    const bool listed = writable.find(name + "\n") != std::string::npos;
    const Result run = RunCli({"--to", name, dir.str("missing")}, dir);
    EXPECT_EQ(run.status, listed ? 1 : 2) << run.err;
    EXPECT_EQ(run.err.find("this build cannot write " + name) != std::string::npos, !listed) << run.err;
  }
}

TEST_F(VelmoConvertTest, OddPathsConvertAndExitWithZero) {
  // Names with spaces, quotes, non-ASCII letters, shell syntax and a leading dash, all found by
  // searching the folder.
  const std::vector<std::string> names = {"with space.wav", "quote's \"here\".wav", "ünïcödé 日本.wav",
                                          "$(touch pwned);|&.wav", "-dash.wav"};
  for (const auto& name : names) testing::WriteSineWav(dir.str("in/" + name), 3000);
  // The -- before the folder must be accepted as the end of the options, not taken as a file.
  const Result r = RunCli({"--to", "wav", "--", dir.str("in")}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& name : names) {
    std::string target = name;
    // Targets keep each name except '"' and '|', which become '_'; quote's "here".wav is expected
    // as quote's _here_.wav.
    for (char& c : target) {
      if (c == '"' || c == '|') c = '_';
    }
    EXPECT_TRUE(fs::exists(dir.path() / "out" / target)) << target;
  }
  // A relative path, so this checks the test's working directory: the $(...) in a name must never
  // run.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_NE(r.err.find("Converting "), std::string::npos) << "plain progress lines off a terminal";
  EXPECT_NE(r.err.find("5 files converted in 0:0"), std::string::npos) << r.err;
}

TEST_F(VelmoConvertTest, ProblemsExitWithOne) {
  testing::WriteSineWav(dir.str("a.wav"), 1000);
  // A RIFF tag followed by four zero bytes, with no WAVE form after it.
  testing::WriteBytes(dir.str("broken.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  // A folder with nothing convertible: the empty batch.
  const Result empty = RunCli({"--to", "flac", dir.str("out-nothing-here")}, dir);
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("File or folder not found."), std::string::npos) << empty.err;

  // This folder exists but holds only a text file, so the search finds nothing to convert.
  fs::create_directories(dir.path() / "plain");
  testing::WriteBytes(dir.str("plain/readme.txt"), {'x'});
  const Result none = RunCli({"--to", "flac", dir.str("plain")}, dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Cannot find convertable audio files."), std::string::npos) << none.err;

  // The first run creates out/a.wav. With skip, the next run leaves it, names the skipped target
  // and exits with 1; with reconvert it writes over it and exits with 0.
  const Result first = RunCli({"--to", "wav", dir.str("a.wav")}, dir);
  EXPECT_EQ(first.status, 0) << first.err;
  const Result skipped = RunCli({"--to", "wav", "--existing", "skip", dir.str("a.wav")}, dir);
  EXPECT_EQ(skipped.status, 1);
  EXPECT_NE(skipped.err.find("Skipped " + dir.str("out/a.wav")), std::string::npos) << skipped.err;
  const Result again = RunCli({"--to", "wav", "--existing", "reconvert", dir.str("a.wav")}, dir);
  EXPECT_EQ(again.status, 0) << again.err;

  // The broken bytes are copied next to a good file, so one run gets both a bad and a good source.
  testing::WriteBytes(dir.str("mixed/broken.wav"), testing::ReadBytes(dir.str("broken.wav")));
  testing::WriteSineWav(dir.str("mixed/good.wav"), 1000);
  const Result mixed = RunCli({"--to", "wav", "--existing", "reconvert", dir.str("mixed/broken.wav"),
                            dir.str("mixed/good.wav")},
                           dir);
  // A RIFF file without a WAVE form is no source: it is named, and the good one converts.
  EXPECT_EQ(mixed.status, 1) << mixed.err;
  EXPECT_NE(mixed.err.find(dir.str("mixed/broken.wav") + ": not a WAV file, or its header is damaged."),
            std::string::npos) << mixed.err;
  // Sources given as files land straight in out, without their mixed folder.
  EXPECT_TRUE(fs::exists(dir.path() / "out/good.wav"));
}

TEST_F(VelmoConvertTest, ABitrateForWavIsOneUsageErrorNotOneRefusalPerFile) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) testing::WriteSineWav(dir.str(std::string("in/") + name), 100);
  const Result r = RunCli({"--to", "wav", "--bitrate", "128", dir.str("in")}, dir);
  // Status 2 with three files shows the bitrate was refused once for the whole run, not once per
  // file.
  EXPECT_EQ(r.status, 2);
  size_t count = 0;
  // Each match restarts the search one past it, so every "velmo-convert:" prefix is counted once.
  for (size_t at = r.err.find("velmo-convert:"); at != std::string::npos; at = r.err.find("velmo-convert:", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << r.err;
  // No out folder at all: the refusal comes before any target is made.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// Names are bytes: one that is not UTF-8 converts under its own name; names holding line
// feeds or terminal escapes are printed with those characters escaped.
TEST_F(VelmoConvertTest, AnyNameConvertsAndPrintsSafely) {
  // \xE9 on its own is not valid UTF-8, so this name is raw bytes on disk.
  const std::string latin1 = "Caf\xE9.wav";
  testing::WriteSineWav(dir.str("in/" + latin1), 1000);
  const std::vector<std::string> damaged = {"line\nfeed.wav", "esc\x1B[31mred.wav", "bell\a.wav"};
  // Each damaged name holds four bytes that are not a WAV file, so the run must print every one of
  // these names in a "not a WAV file" line.
  for (const auto& name : damaged) testing::WriteBytes(dir.str("in/" + name), {'j', 'u', 'n', 'k'});
  // The Latin-1 file is also named directly after its folder.
  const Result r = RunCli({"--to", "wav", dir.str("in"), dir.str("in/" + latin1)}, dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / latin1));
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line\nfeed"), std::string::npos) << r.err;
  // Line feeds are shown as \n and other control bytes as \x and two hex digits. The Latin-1 name
  // is printed with the UTF-8 replacement character in place of its raw byte, while the file on
  // disk keeps that byte.
  for (const char* shown : {"line\\nfeed.wav: not a WAV file", "esc\\x1B[31mred.wav: not a WAV file",
                            "bell\\x07.wav: not a WAV file", "Caf\xEF\xBF\xBD.wav"}) {
    EXPECT_NE(r.err.find(shown), std::string::npos) << shown << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("files converted"), std::string::npos) << r.err;
}

// The per-run options take the place of the stored settings for that run and leave them as
// they were, byte for byte.
TEST_F(VelmoConvertTest, RunOptionsLeaveStoredSettingsAlone) {
  testing::WriteSineWav(dir.str("in/a.wav"), 2000);
  testing::WriteSineWav(dir.str("in/b.wav"), 2000);
  // VELMO_USER_HIVE names the file that holds the user settings; its raw bytes are compared before
  // and after.
  const std::string hive = std::getenv("VELMO_USER_HIVE");
  const auto before = testing::ReadBytes(hive);
  // SetUp wrote settings, so an empty file would make the byte comparison mean nothing.
  ASSERT_FALSE(before.empty());

  const Result r = RunCli({"--to", "wav", "-o", dir.str("elsewhere"), "--delete-source", "--sort",
                           "artist,album", "--limit-cpu", "50", "--jobs", "3", "--quiet",
                           dir.str("in/a.wav")},
                          dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "a quiet run that went well says nothing";
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "a.wav"));
  EXPECT_FALSE(fs::exists(dir.path() / "in" / "a.wav")) << "--delete-source";
  // No out folder: -o replaced the stored target folder for this run only.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  EXPECT_EQ(testing::ReadBytes(hive), before);

  // The next run without options follows the stored settings again.
  const Result plain = RunCli({"--to", "wav", dir.str("in/b.wav")}, dir);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "b.wav"));
  EXPECT_TRUE(fs::exists(dir.path() / "in" / "b.wav"));
  // One file gives the singular "1 file converted".
  EXPECT_NE(plain.err.find("1 file converted in 0:0"), std::string::npos) << plain.err;

  // --keep-source overrides a stored "delete".
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  const auto stored = testing::ReadBytes(hive);
  // reconvert is needed because out/b.wav exists from the plain run. "off" is an accepted value
  // for --limit-cpu.
  const Result kept = RunCli({"--to", "wav", "--existing", "reconvert", "--keep-source",
                              "--limit-cpu", "off", dir.str("in/b.wav")},
                             dir);
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(fs::exists(dir.path() / "in" / "b.wav"));
  EXPECT_EQ(testing::ReadBytes(hive), stored);
}

// SIGTERM and SIGHUP (a closed terminal, a service stop) cancel like Ctrl+C: the file being
// written is removed, the source stays, the exit status says not everything converted.
TEST_F(VelmoConvertTest, TerminationSignalsCancelCleanly) {
  // The stored setting says delete, so a source left after cancelling shows that cancelling keeps
  // it anyway.
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  // 120 seconds of audio keep the conversion running long enough for the signal to arrive
  // mid-file.
  testing::WriteSineWav(dir.str("long.wav"), 44100 * 120);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = StartCli({"--to", "flac", dir.str("long.wav")}, dir);
    // The signal comes as soon as the target is being written.
    EXPECT_TRUE(testing::WaitForPartialTarget(dir.path() / "out"));
    kill(pid, sig);
    const Result r = FinishCli(pid, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(dir.str("long.wav") + ": conversion cancelled."), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "long.wav"));
    // out must be empty after every signal, so each run's partial target was removed and nothing
    // from earlier runs is left.
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
}

}  // namespace
}  // namespace velmo
