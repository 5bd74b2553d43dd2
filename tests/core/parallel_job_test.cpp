// Batches that convert several files at once: what the user gets (report lines, targets, kept
// and deleted sources, the total bar) is what one file at a time gives; cancel, pause and the
// limiter hold every file of the batch.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/format_code.h"
#include "engine/core/batch_runner.h"
#include "engine/core/engine_state.h"
#include "engine/core/reconvert.h"
#include "test_support.h"

namespace velmo {
namespace {

using engine::SourceList;
using testing::ScopedScriptedUI;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Everything a batch leaves behind that the user can see.
struct Outcome {
  std::vector<std::u16string> report;
  std::map<std::string, std::vector<uint8_t>> files;  // every file under the folder, by path
  bool operator==(const Outcome&) const = default;
};

class ParallelJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearUserSettings();
    testing::SetUserNumber(settings::kBeepOn, 0);
    engine::ResetReconvertAnswerForTests();
    engine::Flags().shutdownPending = false;
    engine::Flags().useGogo = false;
  }
  void TearDown() override { engine::Flags().useGogo = false; }

  void RunBatch(const SourceList& sources, uint32_t target) {
    testing::RunJobBatch(scripted.ui, sources, target);
  }

  // The report with the folder's path replaced by "~", and every file below the folder.
  static Outcome OutcomeIn(const ScratchDir& d) {
    Outcome outcome;
    const std::u16string root = d.wide("") + u"/";
    for (auto line : engine::ConversionReport::Lines()) {
      for (size_t at; (at = line.find(root)) != std::u16string::npos;) line.replace(at, root.size(), u"~/");
      outcome.report.push_back(line);
    }
    for (const auto& entry : fs::recursive_directory_iterator(d.path())) {
      if (!entry.is_regular_file()) continue;
      outcome.files[fs::relative(entry.path(), d.path()).string()] =
          testing::ReadBytes(entry.path().string());
    }
    return outcome;
  }

  ScopedScriptedUI scripted;
};

std::vector<uint8_t> Wave(uint32_t frames, uint32_t seed = 0) {
  auto pcm = testing::SinePcm16(frames);
  for (size_t i = 0; i < pcm.size(); i += 97) pcm[i] = static_cast<uint8_t>(pcm[i] + seed);
  return testing::MakeWave(1, 2, 44100, 16, pcm);
}

// Three WAV sources of `frames` frames each, 1.wav to 3.wav, in a fresh folder.
SourceList WriteThreeWaves(const ScratchDir& d, uint32_t frames) {
  SourceList sources;
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) {
    testing::WriteBytes(d.str(name), Wave(frames));
    sources[d.wide(name)] = kFormatWav;
  }
  return sources;
}

// A batch of good and broken sources, in a fresh folder: sizes differ so that files finish out
// of order when several run at once.
SourceList WriteMixedBatch(const ScratchDir& d) {
  struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto cut = Wave(20000, 3);
  cut.resize(9000);  // shorter than its header says
  const Source files[] = {
      {"a/long.wav", Wave(44100 * 3, 1)},
      {"a/not-audio.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'}},
      {"a/short.wav", Wave(500, 2)},
      {"b/cut.wav", cut},
      {"b/odd-format.wav", testing::MakeWave(0x55, 2, 44100, 16, testing::SinePcm16(100))},
      {"b/short.wav", Wave(300, 4)},  // same target name as a/short.wav: a's wins
      {"c/long.wav", Wave(44100 * 2, 5)},  // same target as a/long.wav, which finishes later
      {"c/mid.wav", Wave(44100, 6)},
      {"c/tiny.wav", Wave(50, 7)},
  };
  SourceList sources;
  for (const auto& f : files) {
    testing::WriteBytes(d.str(f.name), f.bytes);
    sources[d.wide(f.name)] = kFormatWav;
  }
  return sources;
}

TEST_F(ParallelJobTest, MixedBatchesGiveWhatOneFileAtATimeGives) {
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  for (const uint32_t target : {kFormatWav, kFormatFlac}) {
    std::optional<Outcome> oneAtATime;
    uint32_t fullBar = 0;
    // 1 is today's batch; 16 is more workers than files.
    for (const uint32_t workers : {1u, 2u, 3u, 16u}) {
      SCOPED_TRACE(::testing::Message() << "target " << target << ", " << workers << " at once");
      testing::SetUserNumber(settings::kParallelFiles, workers);
      ScratchDir d;
      testing::SetUserText(settings::kTargetDir, d.str("out"));
      const SourceList sources = WriteMixedBatch(d);
      scripted.ui.currentFiles.clear();
      RunBatch(sources, target);
      const Outcome outcome = OutcomeIn(d);
      if (!oneAtATime) {
        oneAtATime = outcome;
        std::string lines;
        for (const auto& line : outcome.report) lines += text::Utf16ToUtf8Lossy(line) + "\n";
        ASSERT_GE(outcome.report.size(), 4u) << "the batch is meant to mix outcomes:\n" << lines;
      } else {
        EXPECT_EQ(outcome.report, oneAtATime->report);
        std::set<std::string> names, expectedNames;
        for (const auto& [name, bytes] : outcome.files) names.insert(name);
        for (const auto& [name, bytes] : oneAtATime->files) expectedNames.insert(name);
        EXPECT_EQ(names, expectedNames);
        EXPECT_TRUE(outcome == *oneAtATime) << "file contents differ";
      }
      // The caption follows the files in source order, and the total bar ends full.
      std::vector<std::u16string> inOrder = scripted.ui.currentFiles;
      std::sort(inOrder.begin(), inOrder.end());
      EXPECT_EQ(scripted.ui.currentFiles, inOrder);
      EXPECT_FALSE(scripted.ui.totalWentBack);
      if (workers == 1) fullBar = scripted.ui.totalPosition;
      EXPECT_EQ(scripted.ui.totalPosition, fullBar);
    }
  }
}

TEST_F(ParallelJobTest, Mp3TargetsWrittenTogetherMatchOnesWrittenAlone) {
  // The MP3 libraries keep state of their own per process (the last stream's information
  // frame, GOGO's single encoding): files written together must still come out whole.
  // GOGO is found beside the programs, where the build puts it (earlier tests may have moved
  // AppPath elsewhere).
  const char* bin = std::getenv("VELMO_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  auto machine = reg::Key::Create(reg::Hive::LocalMachine, settings::kConverterKey);
  ASSERT_TRUE(machine && machine->WriteText(settings::kAppPath, std::string(bin) + "/"));
  for (const bool gogo : {false, true}) {
    SCOPED_TRACE(gogo ? "GOGO" : "LAME-style");
    engine::Flags().useGogo = gogo;
    std::optional<Outcome> alone;
    for (const uint32_t workers : {1u, 3u}) {
      testing::SetUserNumber(settings::kParallelFiles, workers);
      ScratchDir d;
      SourceList sources;
      for (uint32_t i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        testing::WriteBytes(d.str(name), Wave(44100 / 2 + 9000 * i, i));
        sources[d.wide(name)] = kFormatWav;
      }
      RunBatch(sources, kFormatMp3);
      const Outcome outcome = OutcomeIn(d);
      EXPECT_EQ(outcome.report, std::vector<std::u16string>{});
      EXPECT_EQ(outcome.files.size(), 6u);
      if (!alone) alone = outcome;
      else EXPECT_TRUE(outcome == *alone) << "MP3 targets differ when written together";
    }
  }
}

// After a cancel: every line says a file was cancelled, in source order; a cancelled file has
// no target, a file finished before the cancel has its whole target, the target folder holds
// nothing else (no partial target), and a cancelled source is kept.
void ExpectCancelledCleanly(const ScratchDir& d, const SourceList& sources, const std::string& ext) {
  const auto report = engine::ConversionReport::Lines();
  ASSERT_FALSE(report.empty());
  std::set<std::u16string> cancelled;
  for (const auto& line : report) {
    const std::u16string tail = u": conversion cancelled.";
    ASSERT_TRUE(line.ends_with(tail)) << text::Utf16ToUtf8Lossy(line);
    const std::u16string source = line.substr(0, line.size() - tail.size());
    ASSERT_TRUE(sources.count(source)) << text::Utf16ToUtf8Lossy(line);
    if (!cancelled.empty()) {
      EXPECT_LT(*cancelled.rbegin(), source) << "lines in source order";
    }
    cancelled.insert(source);
  }
  std::set<std::string> expected;
  for (const auto& [path, format] : sources) {
    const fs::path local = text::PathToLocal(path).value();
    const std::string target = local.stem().string() + "." + ext;
    if (cancelled.count(path)) {
      EXPECT_TRUE(fs::exists(local)) << "a cancelled source is kept";
    } else if (fs::exists(d.path() / "out" / target)) {
      expected.insert(target);  // finished before the cancel
    }
  }
  std::set<std::string> left;
  if (fs::exists(d.path() / "out")) {
    for (const auto& entry : fs::directory_iterator(d.path() / "out")) {
      left.insert(entry.path().filename().string());
    }
  }
  EXPECT_EQ(left, expected) << "no partial target and no target of a cancelled file is left";
}

TEST_F(ParallelJobTest, CancelStopsEveryRunningFileAndRemovesEveryPartialTarget) {
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserNumber(settings::kParallelFiles, 3);
  ScratchDir d;
  testing::SetUserText(settings::kTargetDir, d.str("out"));
  SourceList sources;
  for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) {
    testing::WriteBytes(d.str(name), Wave(44100 * 15));
    sources[d.wide(name)] = kFormatWav;
  }
  engine::Flags().shutdownPending = true;
  scripted.ui.onProgress = [](engine::IBatch& batch, uint32_t percent) {
    if (percent >= 10) batch.Cancel();
  };
  RunBatch(sources, kFormatFlac);
  ExpectCancelledCleanly(d, sources, "flac");
  // No file starts after the cancel: the last file is never touched.
  EXPECT_LT(scripted.ui.currentFiles.size(), sources.size());
  EXPECT_FALSE(engine::Flags().shutdownPending.load());
}

TEST_F(ParallelJobTest, PauseHoldsEveryFile) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserNumber(settings::kParallelFiles, 3);
  ScratchDir d;
  testing::SetUserText(settings::kTargetDir, d.str("out"));
  const SourceList sources = WriteThreeWaves(d, 44100 * 10);
  std::atomic<int> reports{0};
  std::atomic<bool> paused{false};
  std::atomic<int> whilePaused{-1};
  std::thread resumer;
  scripted.ui.onProgress = [&](engine::IBatch& batch, uint32_t percent) {
    ++reports;
    if (percent < 5 || paused.exchange(true)) return;
    batch.Pause();
    resumer = std::thread([&batch, &reports, &whilePaused] {
      // Each file reaches its next checkpoint within one block; after that nothing moves.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const int before = reports.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      whilePaused = reports.load() - before;
      batch.Resume();
    });
  };
  {
    // The batch outlives the thread that resumes it.
    engine::JobRequest request;
    request.sources = &sources;
    request.targetFormat = kFormatFlac;
    engine::BatchRunner batch(std::move(request));
    scripted.ui.RunProgressPage(batch);
    if (resumer.joinable()) resumer.join();
  }
  ASSERT_TRUE(paused.load()) << "the batch ended before it could be paused";
  EXPECT_EQ(whilePaused.load(), 0) << "a file went on while the batch was paused";
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
  for (const char* name : {"1.flac", "2.flac", "3.flac"}) {
    EXPECT_TRUE(fs::exists(d.path() / "out" / name)) << name;
  }
}

TEST_F(ParallelJobTest, LimiterHoldsEveryFile) {
  auto machine = reg::Key::Create(reg::Hive::LocalMachine, settings::kConverterKey);
  ASSERT_TRUE(machine);
  ASSERT_TRUE(machine->WriteNumber(settings::kCPULimitGranularity, 40));
  testing::SetUserNumber(settings::kLimitCPUOn, 1);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserNumber(settings::kParallelFiles, 3);
  scripted.ui.skipAllExisting = false;
  for (const uint32_t level : {0u, 2u, 3u}) {
    SCOPED_TRACE(level);
    testing::SetUserNumber(settings::kLimitCPU, level);
    ScratchDir d;
    testing::SetUserText(settings::kTargetDir, d.str("out"));
    const SourceList sources = WriteThreeWaves(d, 44100 * 2);
    // The scheduling each converting thread had at its last report.
    std::mutex mutex;
    std::map<std::thread::id, int> policies;
    scripted.ui.onProgress = [&](engine::IBatch&, uint32_t) {
      std::lock_guard lock(mutex);
      policies[std::this_thread::get_id()] = sched_getscheduler(0);
    };
    RunBatch(sources, kFormatFlac);
    EXPECT_TRUE(engine::ConversionReport::Lines().empty());
    for (const char* name : {"1.flac", "2.flac", "3.flac"}) {
      EXPECT_TRUE(fs::exists(d.path() / "out" / name)) << name;
    }
    EXPECT_GE(policies.size(), 2u) << "files ran on several threads";
    if (level == 3) {
      for (const auto& [thread, policy] : policies) EXPECT_EQ(policy, SCHED_IDLE);
    }
  }

  // Cancel while the limiter holds the batch for most of each period.
  machine->WriteNumber(settings::kCPULimitGranularity, 400);
  testing::SetUserNumber(settings::kLimitCPU, 2);
  ScratchDir d;
  testing::SetUserText(settings::kTargetDir, d.str("out"));
  const SourceList sources = WriteThreeWaves(d, 44100 * 30);
  scripted.ui.onProgress = [](engine::IBatch& batch, uint32_t percent) {
    if (percent >= 3) batch.Cancel();
  };
  RunBatch(sources, kFormatFlac);
  ExpectCancelledCleanly(d, sources, "flac");
}

}  // namespace
}  // namespace velmo
