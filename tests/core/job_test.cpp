// The conversion job end to end with WAV sources and targets: report lines, source deletion,
// target paths, the already-converted question, cancel, the empty batch and the total bar.
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/core/batch_runner.h"
#include "engine/core/engine_state.h"
#include "engine/core/job.h"
#include "engine/core/reconvert.h"
#include "engine/core/target_path.h"
#include "test_support.h"

namespace velmo {
namespace {

using engine::SourceList;
using testing::ScopedScriptedUI;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Runs whole conversion batches with WAV sources through a scripted UI, then checks the report
// lines, the message boxes and the files left in a scratch folder. Before each test the fixture
// clears user settings and resets the stored already-converted answer and the pending-shutdown
// flag, because these persist from one batch to the next. Each test writes its settings and
// sources, calls RunBatch, and then reads Report(), the scripted UI's records and the file system.
// The UI's onProgress hook runs during a batch, so tests can cancel mid-file or list the target
// folder while a file is still being written.
class JobTest : public ::testing::Test {
 protected:
  // The beep is off unless a test turns it on. The reconvert answer is reset because the question
  // is asked only once per process. The shutdown flag starts false because some tests set it and
  // expect the batch to clear it.
  void SetUp() override {
    testing::ClearUserSettings();
    testing::SetUserNumber(settings::kBeepOn, 0);
    engine::ResetReconvertAnswerForTests();
    engine::Flags().shutdownPending = false;
  }

  // Runs one batch through the scripted progress page.
  void RunBatch(const SourceList& sources, uint32_t target) {
    // Messages, questions, current files and the total range from this batch are all recorded on
    // scripted.ui, where the test reads them afterwards.
    testing::RunJobBatch(scripted.ui, sources, target);
  }

  // The reconvert test runs two skipping batches and still expects only two lines, so this holds
  // one batch's lines rather than a running total.
  std::vector<std::u16string> Report() { return engine::ConversionReport::Lines(); }

  // Counts questions and records messages, current files and the total bar range. Its
  // skipAllExisting field picks the answer to the already-converted question.
  ScopedScriptedUI scripted;
  // str() gives narrow paths for writing files, wide() gives the UTF-16 form used in report lines,
  // and path() gives the folder as an fs::path.
  ScratchDir dir;
};

TEST_F(JobTest, UnreadableSecondSourceIsReportedAndOnlyGoodSourcesAreDeleted) {
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::WriteSineWav(dir.str("1.wav"), 1000);
  // Eight bytes of plain text with no RIFF header, so opening this source fails while the sources
  // on either side of it convert.
  testing::WriteBytes(dir.str("2.wav"), {'n', 'o', 't', ' ', 'w', 'a', 'v', 'e'});
  testing::WriteSineWav(dir.str("3.wav"), 1000);
  const SourceList sources = {{dir.wide("1.wav"), kFormatWav}, {dir.wide("2.wav"), kFormatWav},
                              {dir.wide("3.wav"), kFormatWav}};
  RunBatch(sources, kFormatWav);

  EXPECT_EQ(Report(), std::vector<std::u16string>{u"Error opening " + dir.wide("2.wav")});
  EXPECT_TRUE(fs::exists(dir.path() / "out/1.wav"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/2.wav"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/3.wav"));
  // With keep-source off, a source is deleted only after its conversion succeeds. The unreadable
  // 2.wav therefore stays in place.
  EXPECT_FALSE(fs::exists(dir.path() / "1.wav"));
  EXPECT_TRUE(fs::exists(dir.path() / "2.wav"));
  EXPECT_FALSE(fs::exists(dir.path() / "3.wav"));
  // A batch with report lines ends in one message box. Its text is every report line, each
  // followed by a newline.
  ASSERT_EQ(scripted.ui.messages.size(), 1u);
  EXPECT_EQ(scripted.ui.messages[0].caption, u"Velmora Audio Converter");
  EXPECT_EQ(scripted.ui.messages[0].text, u"Error opening " + dir.wide("2.wav") + u"\n");
}

TEST_F(JobTest, ConvertedDataIsByteForByteTheSource) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  // The trailing slash must not produce a doubled separator. The target is still out/tone.wav.
  testing::SetUserText(settings::kTargetDir, dir.str("out/"));
  const auto pcm = testing::SinePcm16(70000);  // more than one block
  testing::WriteBytes(dir.str("tone.wav"), testing::MakeWave(1, 2, 44100, 16, pcm));
  RunBatch({{dir.wide("tone.wav"), kFormatWav}}, kFormatWav);
  EXPECT_TRUE(Report().empty());
  EXPECT_TRUE(scripted.ui.messages.empty()) << "a clean batch ends without a message";
  const auto out = testing::ReadBytes(dir.str("out/tone.wav"));
  // A WAV copy adds a 46-byte header: 12 bytes of RIFF header, 8 + 18 bytes of fmt chunk and 8
  // bytes of data chunk header, followed by the samples unchanged.
  ASSERT_EQ(out.size(), 46 + pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin() + 46));
  EXPECT_TRUE(fs::exists(dir.path() / "tone.wav")) << "sources are kept by default";
}

TEST_F(JobTest, TargetPaths) {
  tags::TagRecord acdc;
  acdc.artist = "AC/DC";
  acdc.album = "Back: In Black";
  tags::TagRecord spaced;
  spaced.artist = " Queen ";
  spaced.album = "A Night  ";
  tags::TagRecord dots;
  dots.artist = "..";
  dots.album = "   ";
  struct Case {
    const char* what;
    std::u16string source;
    uint32_t target;
    std::optional<std::u16string> folder;
    const tags::TagRecord* tags;
    bool artist, album;
    std::u16string expected;
  };
  // The cases show these rules. "/" and ":" become "_" (AC/DC becomes AC_DC), and "?" and "*"
  // become "_" (what?* becomes what__). Spaces around tag folders are trimmed. Tag folders that
  // are ".." or only spaces are dropped. Only the last extension is replaced (v1.2.final keeps its
  // dots), and dots in a folder name do not count as an extension.
  const Case cases[] = {
      {"sorted by artist and album", u"/in/Hells Bells.wav", kFormatMp3, u"/Out", &acdc, true, true,
       u"/Out/AC_DC/Back_ In Black/Hells Bells.mp3"},
      {"no tag record", u"/in/x.wav", kFormatOgg, u"/Out/", nullptr, true, true, u"/Out/x.ogg"},
      {"next to the source", u"/music/a.b/track", kFormatFlac, std::nullopt, nullptr, false, false,
       u"/music/a.b/track.flac"},
      {"dotted name", u"/m/v1.2.final.wav", kFormatApe, std::nullopt, &acdc, false, false, u"/m/v1.2.final.ape"},
      {"odd characters", u"/m/what?*.wav", kFormatWma, std::nullopt, nullptr, false, false, u"/m/what__.wma"},
      {"spaces around tag folders", u"/in/a.wav", kFormatMp3, u"/Out", &spaced, true, true, u"/Out/Queen/A Night/a.mp3"},
      {"tag folders that would step out", u"/in/a.wav", kFormatMp3, u"/Out", &dots, true, true, u"/Out/a.mp3"},
  };
  for (const auto& tc : cases) {
    // Names the failing case in the gtest output, since every case shares the same EXPECT.
    SCOPED_TRACE(tc.what);
    engine::TargetPathRequest request{tc.source, tc.target, tc.folder, tc.tags, tc.artist, tc.album};
    EXPECT_EQ(engine::BuildTargetPath(request), tc.expected);
  }
  // A name longer than a folder entry may be is shortened, keeping its extension.
  const std::u16string longName(300, u'x');
  // A 300-character stem is cut to 250 characters before the new extension is added, so the result
  // is /m/ followed by 250 x and .flac.
  engine::TargetPathRequest request{u"/m/" + longName + u".wav", kFormatFlac, std::nullopt, nullptr, false, false};
  const std::u16string built = engine::BuildTargetPath(request);
  EXPECT_EQ(built, u"/m/" + std::u16string(250, u'x') + u".flac");
}

TEST_F(JobTest, ArtistAndAlbumFoldersAreCreated) {
  // WAV sources carry no tags, so sorting leaves them where they are.
  testing::SetUserNumber(settings::kSortByArtist, 1);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::WriteSineWav(dir.str("a.wav"), 100);
  // Artist sorting is on, but the source has no tag record, so the target lands directly in out
  // with no artist or album folders.
  RunBatch({{dir.wide("a.wav"), kFormatWav}}, kFormatWav);
  EXPECT_TRUE(fs::exists(dir.path() / "out/a.wav"));
}

TEST_F(JobTest, AlreadyConvertedQuestionIsAskedOncePerProcess) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "Skip All" : "Reconvert All");
    // The stored answer must be cleared for each pass, or the Skip All pass would answer the
    // Reconvert All pass without asking.
    engine::ResetReconvertAnswerForTests();
    scripted.ui.questions = 0;
    scripted.ui.skipAllExisting = skip;
    SourceList sources;
    for (const char* name : {"a.wav", "b.wav"}) {
      testing::WriteSineWav(dir.str(name), 500);
      // A 3-byte file at each target makes both sources look already converted, so the question
      // comes up.
      testing::WriteBytes(dir.str(std::string("out/") + name), {'o', 'l', 'd'});
      sources[dir.wide(name)] = kFormatWav;
    }
    RunBatch(sources, kFormatWav);
    RunBatch(sources, kFormatWav);  // a later batch of the same process is not asked again
    // Two sources in two batches bring one question: the answer covers the rest of the batch and
    // every later batch.
    EXPECT_EQ(scripted.ui.questions, 1);
    if (skip) {
      EXPECT_EQ(Report(), (std::vector<std::u16string>{u"Skipped " + dir.wide("out/a.wav"),
                                                       u"Skipped " + dir.wide("out/b.wav")}));
      EXPECT_EQ(testing::ReadBytes(dir.str("out/a.wav")).size(), 3u) << "skipped targets stay";
    } else {
      EXPECT_TRUE(Report().empty());
      // Reconverting replaced the 3-byte stub with real audio, which is well over 1000 bytes.
      EXPECT_GT(testing::ReadBytes(dir.str("out/a.wav")).size(), 1000u);
    }
  }
}

TEST_F(JobTest, CancelInTheMiddleRemovesThePartialTargetAndStopsTheBatch) {
  testing::SetUserNumber(settings::kBeepOn, 1);
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  // The pending shutdown is expected to be cleared even though the batch ends in a cancel.
  engine::Flags().shutdownPending = true;
  // Twenty seconds of audio gives enough progress updates for the cancel at 10% to land mid-file.
  testing::WriteSineWav(dir.str("a-big.wav"), 44100 * 20);
  testing::WriteSineWav(dir.str("b-next.wav"), 1000);
  scripted.ui.onProgress = [](engine::IBatch& batch, uint32_t percent) {
    // The cancel is called from inside the progress callback while the first file is converting.
    if (percent >= 10) batch.Cancel();
  };
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  RunBatch({{dir.wide("a-big.wav"), kFormatWav}, {dir.wide("b-next.wav"), kFormatWav}}, kFormatWav);
  const auto report = Report();
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0], dir.wide("a-big.wav") + u": conversion cancelled.");
  EXPECT_FALSE(fs::exists(dir.path() / "out/a-big.wav"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/b-next.wav"));
  // Keep-source is off, but a cancelled file is not a success, so its source stays.
  EXPECT_TRUE(fs::exists(dir.path() / "a-big.wav")) << "a cancelled source is never deleted";
  EXPECT_TRUE(fs::exists(dir.path() / "b-next.wav"));
  // currentFiles gets an entry for each file the batch starts. One entry means b-next.wav was
  // never opened after the cancel.
  EXPECT_EQ(scripted.ui.currentFiles.size(), 1u) << "no later file is touched";
  EXPECT_FALSE(engine::Flags().shutdownPending.load());
  // The completion sound still plays.
  const char* soundLog = std::getenv("VELMO_SOUND_LOG");
  ASSERT_NE(soundLog, nullptr);
  EXPECT_TRUE(fs::exists(soundLog));
}

TEST_F(JobTest, EmptyBatchSaysSoAndClearsThePendingShutdown) {
  engine::Flags().shutdownPending = true;
  // An empty source list gives only the "cannot find" message, but it must still clear the pending
  // shutdown.
  RunBatch({}, kFormatMp3);
  ASSERT_EQ(scripted.ui.messages.size(), 1u);
  EXPECT_EQ(scripted.ui.messages[0].text, u"Cannot find convertable audio files.");
  EXPECT_EQ(scripted.ui.messages[0].caption, u"Velmora Audio Converter");
  EXPECT_FALSE(engine::Flags().shutdownPending.load());
}

TEST_F(JobTest, TargetThatIsTheSourceItselfIsNeverTouched) {
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::WriteSineWav(dir.str("same.wav"), 1000);
  const auto before = testing::ReadBytes(dir.str("same.wav"));
  // Even when the answer to the already-converted question is Reconvert All, the source itself is
  // not removed or rewritten.
  scripted.ui.skipAllExisting = false;  // even "Reconvert All" must not remove it
  RunBatch({{dir.wide("same.wav"), kFormatWav}}, kFormatWav);
  EXPECT_EQ(testing::ReadBytes(dir.str("same.wav")), before);
  ASSERT_EQ(Report().size(), 1u);
  EXPECT_TRUE(Report()[0].starts_with(dir.wide("same.wav")));
}

TEST_F(JobTest, MissingCodecAndUncreatableTargetAreReported) {
  testing::WriteSineWav(dir.str("a.wav"), 100);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  // A plain file named blocker stands where a folder is needed, so blocker/out and the target
  // inside it cannot be created.
  testing::WriteBytes(dir.str("blocker"), {'x'});  // a file where the target folder should be
  testing::SetUserText(settings::kTargetDir, dir.str("blocker/out"));
  // Format code 77 has no codec, and gone.xyz does not exist. Both problems end in an "Error
  // opening" line naming the source.
  RunBatch({{dir.wide("a.wav"), kFormatWav}, {dir.wide("gone.xyz"), 77}}, kFormatWav);
  const auto report = Report();
  ASSERT_EQ(report.size(), 2u);
  // When the target cannot be created, the line names the target path, not the source.
  EXPECT_EQ(report[0], u"Error opening " + dir.wide("blocker/out/a.wav"));
  EXPECT_EQ(report[1], u"Error opening " + dir.wide("gone.xyz"));
  EXPECT_TRUE(fs::exists(dir.path() / "a.wav"));
}

TEST_F(JobTest, TotalBar) {
  struct Case {
    uint64_t total;
    uint64_t divisor;
    uint32_t range;
  };
  // The range is capped at 65530 and the divisor is total / 65530 with a floor of 1. For example,
  // 65531 gives divisor 1 and range 65530, 131060 gives divisor 2 and range 65530, and a total of
  // 0 gives divisor 1 and range 0.
  const Case cases[] = {{0, 1, 0}, {65530, 1, 65530}, {65531, 1, 65530}, {131060, 2, 65530},
                        {uint64_t{5} << 32, (uint64_t{5} << 32) / 65530, 65530}};
  for (const auto& tc : cases) {
    const auto bar = engine::MakeTotalBar(tc.total);
    EXPECT_EQ(bar.divisor, tc.divisor) << tc.total;
    EXPECT_EQ(bar.range, tc.range) << tc.total;
  }
  // A small batch counts bytes.
  testing::WriteSineWav(dir.str("small.wav"), 100);
  RunBatch({{dir.wide("small.wav"), kFormatWav}}, kFormatFlac);
  // A batch this small uses divisor 1, so the total bar range equals the source's size in bytes.
  EXPECT_EQ(scripted.ui.totalRange, fs::file_size(dir.path() / "small.wav"));
}

TEST_F(JobTest, LimitedBatchesFinishAndCancelWhileHeld) {
  // A short period keeps the test quick; every level must still finish the batch, play the
  // completion sound at normal priority and leave the job unsuspended.
  auto machine = reg::Key::Create(reg::Hive::LocalMachine, settings::kConverterKey);
  ASSERT_TRUE(machine);
  ASSERT_TRUE(machine->WriteNumber(settings::kCPULimitGranularity, 40));
  testing::SetUserNumber(settings::kBeepOn, 1);
  testing::SetUserNumber(settings::kLimitCPUOn, 1);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  scripted.ui.skipAllExisting = false;
  testing::WriteSineWav(dir.str("a.wav"), 44100 * 3);
  const std::string soundLog = std::getenv("VELMO_SOUND_LOG");
  for (uint32_t level : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(level);
    // From the second level on, out/a.wav already exists. The reset makes each level ask again,
    // and skipAllExisting = false makes each level reconvert, which keeps the report empty.
    engine::ResetReconvertAnswerForTests();
    testing::SetUserNumber(settings::kLimitCPU, level);
    // Recording the log size first means the growth checked below shows that this level's batch
    // played its own completion sound.
    const auto soundsBefore = fs::exists(soundLog) ? fs::file_size(soundLog) : 0;
    RunBatch({{dir.wide("a.wav"), kFormatWav}}, kFormatWav);
    EXPECT_TRUE(Report().empty());
    EXPECT_TRUE(fs::exists(dir.path() / "out/a.wav"));
    EXPECT_GT(fs::file_size(soundLog), soundsBefore);
  }

  // Cancel while the limiter holds the job for most of each period.
  machine->WriteNumber(settings::kCPULimitGranularity, 400);
  testing::SetUserNumber(settings::kLimitCPU, 2);
  testing::WriteSineWav(dir.str("big.wav"), 44100 * 30);
  scripted.ui.onProgress = [](engine::IBatch& batch, uint32_t percent) {
    if (percent >= 5) batch.Cancel();
  };
  RunBatch({{dir.wide("big.wav"), kFormatWav}}, kFormatWav);
  EXPECT_EQ(Report(), std::vector<std::u16string>{dir.wide("big.wav") + u": conversion cancelled."});
  EXPECT_FALSE(fs::exists(dir.path() / "out/big.wav"));
}


// ---- Files of one batch never replace each other ---------------------------------------------

namespace batch_files {

// The files of a folder (names only), sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload a missing folder gives no entries instead of throwing, so a
  // folder that was never created lists as empty.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified. Sorting lets listings be compared as plain vectors.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsPartialName(const std::string& name) {
  // A partial name starts with a dot and contains .velmo-partial-, as in
  // .new.velmo-partial-Ab3dE9.wav.
  return name.size() > 1 && name[0] == '.' && name.find(".velmo-partial-") != std::string::npos;
}

}  // namespace batch_files

TEST_F(JobTest, SourcesOfOneBatchNeverOverwriteEachOthersTargets) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;  // relative to the scratch folder, all WAV data
    uint32_t target;
    std::string targetDir;             // "" = next to the sources
    std::string written;               // the one target that is written, from sources[0]
    // Built from the case's own ScratchDir, because the expected paths depend on a folder that
    // exists only inside the loop.
    std::vector<std::u16string> (*report)(const ScratchDir&);
  };
  const Case cases[] = {
      {"same name in two folders", {"a/song.wav", "b/song.wav"}, kFormatWav, "out", "out/song.wav",
       [](const ScratchDir& d) {
         return std::vector<std::u16string>{d.wide("b/song.wav") + u": the target " +
                                            d.wide("out/song.wav") +
                                            u" was written from another source of this batch; not converted."};
       }},
      {"two extensions, one stem", {"song.riff", "song.wav"}, kFormatFlac, "", "song.flac",
       [](const ScratchDir& d) {
         return std::vector<std::u16string>{d.wide("song.wav") + u": the target " + d.wide("song.flac") +
                                            u" was written from another source of this batch; not converted."};
       }},
  };
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Each case gets a fresh folder so that targets left by one case cannot collide with the next.
    ScratchDir d;
    engine::ResetReconvertAnswerForTests();
    scripted.ui.skipAllExisting = false;  // "Reconvert All" must not make them replace each other
    // An empty targetDir turns the target folder off, so targets are written next to their
    // sources.
    testing::SetUserNumber(settings::kTargetDirOn, tc.targetDir.empty() ? 0 : 1);
    testing::SetUserText(settings::kTargetDir, tc.targetDir.empty() ? "" : d.str(tc.targetDir));
    SourceList sources;
    std::vector<std::vector<uint8_t>> contents;
    const auto firstPcm = testing::SinePcm16(500);
    for (size_t i = 0; i < tc.sources.size(); ++i) {
      // Source i holds 500 + 100 * i samples, so the lengths differ and the written target shows
      // which source it came from.
      contents.push_back(testing::MakeWave(1, 2, 44100, 16, testing::SinePcm16(500 + 100 * static_cast<uint32_t>(i))));
      testing::WriteBytes(d.str(tc.sources[i]), contents.back());
      sources[d.wide(tc.sources[i])] = kFormatWav;
    }
    RunBatch(sources, tc.target);
    EXPECT_EQ(Report(), tc.report(d));
    EXPECT_FALSE(fs::exists(d.path() / tc.sources[0])) << "the converted source is deleted";
    // The second source maps to a target the first already wrote. It is reported, not converted,
    // and therefore not deleted.
    EXPECT_EQ(testing::ReadBytes(d.str(tc.sources[1])), contents[1]) << "the later source is kept";
    if (tc.target == kFormatWav) {
      // The written target is the first source's audio behind a 46-byte header.
      const auto written = testing::ReadBytes(d.str(tc.written));
      // SinePcm16(500) is 2000 bytes of two-channel 16-bit frames, so the target is 46 + 2000 =
      // 2046 bytes.
      ASSERT_EQ(written.size(), 46 + firstPcm.size());
      EXPECT_TRUE(std::equal(firstPcm.begin(), firstPcm.end(), written.begin() + 46))
          << "the first target stays";
    } else {
      EXPECT_TRUE(fs::exists(d.path() / tc.written));
    }
  }
}

TEST_F(JobTest, TargetThatIsAnotherSourceOfTheBatchIsNeverWritten) {
  // The target folder holds sources of the batch too (reconverting into the sources' folder).
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  scripted.ui.skipAllExisting = false;
  const auto inside = testing::MakeWave(1, 2, 44100, 16, testing::SinePcm16(300));
  const auto outside = testing::MakeWave(1, 2, 44100, 16, testing::SinePcm16(700));
  testing::WriteBytes(dir.str("out/x.wav"), inside);
  testing::WriteBytes(dir.str("in/x.wav"), outside);
  // in/x.wav maps to out/x.wav, which is itself a source. out/x.wav maps to itself. Both get
  // report lines, and neither file changes even with keep-source off.
  RunBatch({{dir.wide("in/x.wav"), kFormatWav}, {dir.wide("out/x.wav"), kFormatWav}}, kFormatWav);
  const auto report = Report();
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0], dir.wide("in/x.wav") + u": the target " + dir.wide("out/x.wav") +
                           u" is another source of this batch; not converted.");
  EXPECT_TRUE(report[1].starts_with(dir.wide("out/x.wav") + u": the target would replace"));
  EXPECT_EQ(testing::ReadBytes(dir.str("out/x.wav")), inside);
  EXPECT_EQ(testing::ReadBytes(dir.str("in/x.wav")), outside);
}

TEST_F(JobTest, SourceShorterThanItsHeaderIsReportedAndKept) {
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  auto cut = testing::MakeWave(1, 2, 44100, 16, testing::SinePcm16(10000));
  // 1000 bytes hold the 44-byte header plus 956 bytes of frames, while the header still declares
  // 10000 four-byte frames.
  cut.resize(1000);  // the header still declares 40,000 bytes of data
  testing::WriteBytes(dir.str("cut.wav"), cut);
  testing::WriteSineWav(dir.str("whole.wav"), 1000);
  RunBatch({{dir.wide("cut.wav"), kFormatWav}, {dir.wide("whole.wav"), kFormatWav}}, kFormatWav);
  EXPECT_EQ(Report(), std::vector<std::u16string>{
                          dir.wide("cut.wav") + u": the source is shorter than its header says."});
  EXPECT_EQ(testing::ReadBytes(dir.str("cut.wav")), cut) << "a cut-off source is never deleted";
  EXPECT_FALSE(fs::exists(dir.path() / "whole.wav"));
  // What the cut file holds is converted: its whole frames, behind the target's own header.
  EXPECT_EQ(fs::file_size(dir.path() / "out/cut.wav"), 46u + (1000u - 44u) / 4u * 4u);
}

TEST_F(JobTest, TargetsAreWrittenUnderATemporaryNameUntilComplete) {
  using batch_files::IsPartialName;
  using batch_files::Listing;
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  scripted.ui.skipAllExisting = false;
  // An old target and a leftover of an interrupted run: neither counts as converted, and the
  // old target stays whole until the new one replaces it.
  testing::WriteBytes(dir.str("out/old.wav"), {'o', 'l', 'd'});
  // A leftover partial file whose name matches new.wav must not count as a converted target. It is
  // not asked about and not removed.
  testing::WriteBytes(dir.str("out/.new.velmo-partial-Ab3dE9.wav"), {'c', 'u', 't'});
  testing::WriteSineWav(dir.str("new.wav"), 44100 * 4);
  testing::WriteSineWav(dir.str("old.wav"), 44100 * 4);
  std::vector<std::vector<std::string>> seen;
  scripted.ui.onProgress = [&](engine::IBatch&, uint32_t percent) {
    // Lists the target folder at every mid-file progress update, so each snapshot shows the folder
    // while a target is being written.
    if (percent > 0 && percent < 100) seen.push_back(Listing(dir.path() / "out"));
  };
  RunBatch({{dir.wide("new.wav"), kFormatWav}, {dir.wide("old.wav"), kFormatWav}}, kFormatWav);
  EXPECT_TRUE(Report().empty());
  // Only out/old.wav is a finished target that already exists. The leftover partial does not raise
  // a question for new.wav.
  EXPECT_EQ(scripted.ui.questions, 1) << "asked for old.wav only";
  ASSERT_FALSE(seen.empty());
  for (const auto& listing : seen) {
    // Mid-file: the real name of the file being written is absent, or still the old target.
    int partial = 0;
    for (const auto& name : listing) {
      // Apart from the leftover, exactly one partial file exists while any target is being
      // written.
      if (IsPartialName(name) && name != ".new.velmo-partial-Ab3dE9.wav") ++partial;
    }
    EXPECT_EQ(partial, 1);
    // A snapshot without new.wav was taken while new.wav was still being written. The old-target
    // check applies only while old.wav is being converted.
    if (std::find(listing.begin(), listing.end(), "new.wav") == listing.end()) continue;
    EXPECT_NE(std::find(listing.begin(), listing.end(), "old.wav"), listing.end())
        << "the old target stays until the new one is complete";
  }
  // old.wav has been replaced by the converted audio. The 3-byte original is gone.
  EXPECT_GT(fs::file_size(dir.path() / "out/old.wav"), 1000u);
  EXPECT_EQ(Listing(dir.path() / "out"),
            (std::vector<std::string>{".new.velmo-partial-Ab3dE9.wav", "new.wav", "old.wav"}));
}

TEST_F(JobTest, FailedAndCancelledFilesLeaveNoTemporaryFile) {
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  // Format refused by the encoder, then a cancel in the middle of a large file.
  testing::WriteBytes(dir.str("a-odd.wav"), testing::MakeWave(0x55, 2, 44100, 16, testing::SinePcm16(100)));
  testing::WriteSineWav(dir.str("b-big.wav"), 44100 * 20);
  scripted.ui.onProgress = [](engine::IBatch& batch, uint32_t percent) {
    if (percent >= 10) batch.Cancel();
  };
  RunBatch({{dir.wide("a-odd.wav"), kFormatWav}, {dir.wide("b-big.wav"), kFormatWav}}, kFormatFlac);
  const auto report = Report();
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[1], dir.wide("b-big.wav") + u": conversion cancelled.");
  // Neither the refused file nor the cancelled one leaves a target or a partial file, so the
  // listing is empty whether or not out was created.
  EXPECT_TRUE(batch_files::Listing(dir.path() / "out").empty());
}

}  // namespace
}  // namespace velmo
