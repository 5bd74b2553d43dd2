// Turning handed-over paths into the ordered source list, and recognising formats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <future>

#include "common/format_code.h"
#include "engine/core/source_collection.h"
#include "test_support.h"

namespace velmo {
namespace {

using engine::SourceCollector;
using engine::SourceList;
using testing::ScratchDir;

// Collects the paths in the list's own iteration order, so comparing the result with an expected
// vector checks order as well as membership.
std::vector<std::u16string> Keys(const SourceList& list) {
  std::vector<std::u16string> keys;
  for (const auto& [path, code] : list) keys.push_back(path);
  return keys;
}

// Sample bytes whose content does not matter; the tests around them vary only the WAV header
// fields.
std::vector<uint8_t> Pcm(size_t n) { return std::vector<uint8_t>(n, 0x80); }

// The folder is handed over twice (once with a trailing slash) and one of its files is also named
// directly, yet each file appears once. Ordering by code units puts "A" (0x41) before "a" (0x61),
// giving A.wav, a.ogg, b.mp3. The target is WMA, so none of the three is left out as already
// converted.
TEST(SourceCollection, OrderIsByCodeUnitsAndDuplicatesCollapse) {
  ScratchDir dir;
  testing::WriteBytes(dir.str("b.mp3"), {1});
  testing::WriteSineWav(dir.str("A.wav"), 10);
  testing::WriteBytes(dir.str("a.ogg"), {1});
  SourceList list;
  SourceCollector collector(list, kFormatWma, false);
  collector.Collect({dir.wide(), dir.wide(), dir.wide("a.ogg"), dir.wide() + u"/"});
  const std::vector<std::u16string> expected = {dir.wide("A.wav"), dir.wide("a.ogg"), dir.wide("b.mp3")};
  EXPECT_EQ(Keys(list), expected);
  EXPECT_EQ(list.at(dir.wide("A.wav")), kFormatWav);
  EXPECT_EQ(list.at(dir.wide("a.ogg")), kFormatOgg);
  EXPECT_EQ(list.at(dir.wide("b.mp3")), kFormatMp3);
}

TEST(SourceCollection, FilesOfAFolderComeBeforeItsSubfoldersAndDifferentSpellingsStay) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("Music/z.wav"), 10);
  testing::WriteSineWav(dir.str("Music/sub/a.wav"), 10);
  SourceList list;
  SourceCollector collector(list, kFormatMp3, false);
  // Each of the two spellings contributes z.wav and sub/a.wav, which makes the four keys counted
  // below.
  collector.Collect({dir.wide("Music"), dir.wide("Music/./")});
  // Both spellings are kept: keys are compared as they are, without normalisation.
  EXPECT_EQ(list.size(), 4u);
  EXPECT_TRUE(list.count(dir.wide("Music/z.wav")));
  EXPECT_TRUE(list.count(dir.wide("Music/sub/a.wav")));
}

TEST(SourceCollection, WhatIsLeftOutAndWhatIsTaken) {
  ScratchDir dir;
  testing::WriteBytes(dir.str("in/song.mp3"), {1});
  // mpeg.wav wraps MP3 data in a WAV header; detection classes it as MP3, so it is left out below
  // and taken as kFormatMp3 when reconverting.
  testing::WriteBytes(dir.str("in/mpeg.wav"), testing::MakeWave(0x55, 2, 44100, 0, Pcm(10)));
  testing::WriteBytes(dir.str("in/float.wav"), testing::MakeWave(3, 2, 44100, 32, Pcm(16)));
  testing::WriteBytes(dir.str("in/song.dat"), testing::MakeWave(1, 2, 44100, 16, Pcm(16)));
  testing::WriteBytes(dir.str("in/.wav"), testing::MakeWave(1, 2, 44100, 16, Pcm(16)));
  testing::WriteBytes(dir.str("in/LOUD.MP3"), {1});
  testing::WriteBytes(dir.str("in/notes.txt"), {1});
  testing::WriteBytes(dir.str("in/pcm.wav"), testing::MakeWave(1, 1, 8000, 8, Pcm(8)));
  // What an interrupted conversion left behind is no source.
  testing::WriteBytes(dir.str("in/.pcm.velmo-partial-x1Y2z3.wav"), testing::MakeWave(1, 1, 8000, 8, Pcm(8)));

  SourceList list;
  SourceCollector collector(list, kFormatMp3, false);
  // song.dat sits inside "in" too, but the search over "in" skips it; only the direct mention
  // brings it in.
  collector.Collect({dir.wide("in"), dir.wide("in/song.dat")});
  // MP3 sources (by name or by content) are already MP3; float WAV is not convertible; a file
  // of another extension counts only when handed over directly; ".wav" alone is no name; a
  // partial target is skipped.
  const std::vector<std::u16string> expected = {dir.wide("in/pcm.wav"), dir.wide("in/song.dat")};
  EXPECT_EQ(Keys(list), expected);

  SourceList again;
  // With the third argument true, sources already in the target format are taken as well. The
  // upper-case extension of LOUD.MP3 is still recognised.
  SourceCollector reconvert(again, kFormatMp3, true);
  reconvert.Collect({dir.wide("in")});
  EXPECT_TRUE(again.count(dir.wide("in/LOUD.MP3")));
  EXPECT_TRUE(again.count(dir.wide("in/mpeg.wav")));
  EXPECT_EQ(again.at(dir.wide("in/mpeg.wav")), kFormatMp3);
}

TEST(SourceCollection, LinksBackToAnAncestorDoNotLoop) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("top/a.wav"), 10);
  testing::fs::create_directories(dir.path() / "top/sub");
  // loop points back at top, so a search that followed links blindly would never end; a.wav must
  // be found exactly once.
  testing::fs::create_directory_symlink(dir.path() / "top", dir.path() / "top/sub/loop");
  SourceList list;
  SourceCollector collector(list, kFormatFlac, false);
  collector.Collect({dir.wide("top")});
  EXPECT_EQ(list.size(), 1u);
}

TEST(SourceCollection, UnreadableAndMissingFoldersYieldNothingAndTheSearchGoesOn) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("ok/a.wav"), 10);
  testing::WriteSineWav(dir.str("locked/b.wav"), 10);
  // Mode 0 stops a non-root user from listing the folder. Root bypasses permission checks, which
  // is why the check below is conditional.
  chmod(dir.str("locked").c_str(), 0);
  SourceList list;
  SourceCollector collector(list, kFormatFlac, false);
  collector.Collect({dir.wide("missing"), dir.wide("locked"), dir.wide("ok")});
  // Permissions are restored right after the search so the scratch folder can be listed and
  // removed again.
  chmod(dir.str("locked").c_str(), 0755);
  EXPECT_TRUE(list.count(dir.wide("ok/a.wav")));
  if (geteuid() != 0) {
    EXPECT_FALSE(list.count(dir.wide("locked/b.wav")));
  }
}

// Runs a search on a helper thread; a search still running after a generous wait counts as
// blocked, and every FIFO named in `fifos` then gets a writer that leaves, releasing it.
bool SearchEnds(const std::function<void()>& search, const std::vector<std::string>& fifos) {
  // std::async's future blocks in its destructor until the task ends. So returning false on a hung
  // search would itself hang unless the blocked open is released first.
  auto done = std::async(std::launch::async, search);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      // A non-blocking write open of a FIFO succeeds only while a reader is waiting in open.
      // Closing it at once gives that reader end-of-file, which lets the search go on.
      const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
    }
  }
  return false;
}

// A reading open of any of these FIFOs would block with no writer, and reading /dev/zero never
// ends. The collector must report each of them instead. given.dat and given.flac cover files
// handed over directly, including one whose format comes from its name alone.
TEST(SourceCollection, SpecialFilesAreReportedAndNeverOpened) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("in/real.wav"), 10);
  const std::vector<std::string> fifos = {dir.str("in/pipe.wav"), dir.str("in/pipe.mp3"),
                                          dir.str("given.dat"), dir.str("given.flac")};
  for (const auto& fifo : fifos) ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
  testing::fs::create_symlink("/dev/zero", dir.path() / "in/device.wav");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.str("in/socket.ogg");
  // The address was zero-initialised, so a path strictly shorter than sun_path keeps its
  // terminating zero.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  SourceList list;
  std::vector<std::u16string> report;
  SourceCollector collector(list, kFormatFlac, false, &report);
  EXPECT_TRUE(SearchEnds([&] { collector.Collect({dir.wide("in"), dir.wide("given.dat"), dir.wide("given.flac")}); },
                         fifos));
  close(sock);
  EXPECT_EQ(Keys(list), std::vector<std::u16string>{dir.wide("in/real.wav")});
  std::vector<std::u16string> expected;
  for (const char* name : {"in/pipe.wav", "in/pipe.mp3", "in/device.wav", "in/socket.ogg",
                           "given.dat", "given.flac"}) {
    expected.push_back(dir.wide(name) + u": not a regular file; not converted.");
  }
  // Both sides are sorted because this test does not fix the order in which report lines are
  // added.
  std::sort(report.begin(), report.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(report, expected);
}

// Each level holds a file and two links to the next level: every path through the links
// names the same folders, which are searched (and their files listed) once.
TEST(SourceCollection, LinksThatFanOutSearchEachFolderOnce) {
  // With two links per level there are 2^16 = 65536 link paths down to level16. Listing each
  // folder once yields 17 entries, one per level, instead of one per path.
  ScratchDir dir;
  constexpr int kLevels = 16;
  for (int i = 0; i <= kLevels; ++i) {
    const std::string level = "level" + std::to_string(i);
    testing::WriteSineWav(dir.str(level + "/t" + std::to_string(i) + ".wav"), 4);
    if (i == kLevels) break;
    const auto next = dir.path() / ("level" + std::to_string(i + 1));
    testing::fs::create_directory_symlink(next, dir.path() / level / "a");
    testing::fs::create_directory_symlink(next, dir.path() / level / "b");
  }
  SourceList list;
  SourceCollector collector(list, kFormatFlac, false);
  collector.Collect({dir.wide("level0")});
  EXPECT_EQ(list.size(), static_cast<size_t>(kLevels + 1));
  // last is "/t16.wav". The size check keeps the compare offset from underflowing on a shorter
  // key.
  const std::u16string last = u"/t" + text::Utf8ToUtf16Lossy(std::to_string(kLevels)) + u".wav";
  const auto spellings = std::count_if(list.begin(), list.end(), [&](const auto& entry) {
    return entry.first.size() > last.size() &&
           entry.first.compare(entry.first.size() - last.size(), last.size(), last) == 0;
  });
  EXPECT_EQ(spellings, 1);
}

TEST(SourceCollection, NamesThatAreNotUtf8KeepTheirBytesAndStayApart) {
  ScratchDir dir;
  // These names hold bytes that are not valid UTF-8. The first two differ only in such a byte, so
  // a conversion that replaced invalid bytes would merge them into one key.
  const std::vector<std::string> names = {"Caf\xE9.wav", "Caf\xE8.wav", "\xC4rger/\xFC.wav"};
  for (const auto& name : names) testing::WriteSineWav(dir.str(name), 4);
  SourceList list;
  std::vector<std::u16string> report;
  SourceCollector collector(list, kFormatFlac, false, &report);
  collector.Collect({dir.wide()});
  EXPECT_TRUE(report.empty());
  ASSERT_EQ(list.size(), names.size());
  for (const auto& name : names) {
    const std::u16string wide = dir.wide() + u"/" + text::PathFromLocal(name);
    ASSERT_TRUE(list.count(wide)) << name;
    EXPECT_EQ(list.at(wide), kFormatWav);
    // The key converts back to exactly the bytes on disk, so a later open finds the same file.
    EXPECT_EQ(text::PathToLocal(wide), dir.str(name));
  }
}

// notes.txt and float.wav appear neither in the list nor in the report: only the four cases
// expected below produce a line.
TEST(SourceCollection, WhatTheSearchCannotTakeGetsOneReportLineEach) {
  ScratchDir dir;
  testing::WriteSineWav(dir.str("in/good.wav"), 4);
  testing::WriteBytes(dir.str("in/damaged.wav"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A'});
  testing::WriteBytes(dir.str("in/empty.WAV"), {});
  testing::WriteBytes(dir.str("in/float.wav"), testing::MakeWave(3, 2, 44100, 32, Pcm(16)));
  testing::WriteBytes(dir.str("in/notes.txt"), {'h', 'i'});
  testing::fs::create_symlink(dir.path() / "gone.wav", dir.path() / "in/dangling.wav");

  // A folder whose path grows past PATH_MAX: made one level at a time, relative to the last.
  const std::string component(200, 'd');
  // Path-based calls refuse absolute paths past PATH_MAX. The tree is therefore built with mkdirat
  // and openat, each relative to the descriptor of the previous level.
  int fd = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(mkdirat(fd, "deep", 0700), 0);
  int level = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
  close(fd);
  std::u16string deep = dir.wide("deep");
  std::u16string tooLong;
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(mkdirat(level, component.c_str(), 0700), 0);
    const int next = openat(level, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(level);
    level = next;
    deep += u"/" + text::Utf8ToUtf16Lossy(component);
    // The +1 counts the terminating zero. For example, if dir.wide("deep") were 30 units long,
    // level 20 reaches 4050 + 1 < 4096 and level 21 reaches 4251, so the level-21 path is
    // recorded.
    if (tooLong.empty() && deep.size() + 1 >= PATH_MAX) tooLong = deep;
  }
  // far.wav lies beyond the too-long point, so the search never reaches it; it must not appear in
  // the list.
  const int file = openat(level, "far.wav", O_WRONLY | O_CREAT, 0600);
  close(file);
  close(level);
  ASSERT_FALSE(tooLong.empty());

  SourceList list;
  std::vector<std::u16string> report;
  SourceCollector collector(list, kFormatFlac, false, &report);
  collector.Collect({dir.wide("in"), dir.wide("deep")});
  EXPECT_EQ(Keys(list), std::vector<std::u16string>{dir.wide("in/good.wav")});
  std::vector<std::u16string> expected = {
      dir.wide("in/damaged.wav") + u": not a WAV file, or its header is damaged.",
      dir.wide("in/empty.WAV") + u": not a WAV file, or its header is damaged.",
      u"Error opening " + dir.wide("in/dangling.wav"),
      tooLong + u": the path is too long.",
  };
  std::sort(report.begin(), report.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(report, expected);
}

TEST(SourceCollection, UnreadableFilesAndFoldersAreReported) {
  // Root reads files and folders regardless of mode 0, so none of the expected errors would occur.
  if (geteuid() == 0) GTEST_SKIP() << "the administrator reads every file";
  ScratchDir dir;
  testing::WriteSineWav(dir.str("in/locked.wav"), 4);
  testing::WriteSineWav(dir.str("in/shut/inside.wav"), 4);
  testing::WriteSineWav(dir.str("given.wav"), 4);
  chmod(dir.str("in/locked.wav").c_str(), 0);
  chmod(dir.str("in/shut").c_str(), 0);
  chmod(dir.str("given.wav").c_str(), 0);
  SourceList list;
  std::vector<std::u16string> report;
  SourceCollector collector(list, kFormatFlac, false, &report);
  collector.Collect({dir.wide("in"), dir.wide("given.wav")});
  // Only the folder needs restoring for cleanup: deleting the mode-0 files depends on their parent
  // folder's permissions, not their own.
  chmod(dir.str("in/shut").c_str(), 0755);
  EXPECT_TRUE(list.empty());
  std::vector<std::u16string> expected = {u"Error opening " + dir.wide("in/locked.wav"),
                                          dir.wide("in/shut") + u": cannot search this folder.",
                                          u"Error opening " + dir.wide("given.wav")};
  std::sort(report.begin(), report.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(report, expected);
}

TEST(DetectFormat, RealAndDamagedFiles) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t expected;
  };
  // Cutting the file to 30 bytes ends it inside the 16-byte fmt body, which runs from offset 20 to
  // 36.
  auto truncatedFmt = testing::MakeWave(1, 2, 44100, 16, Pcm(4));
  truncatedFmt.resize(30);
  auto lyingRiff = testing::MakeWave(1, 2, 44100, 16, Pcm(4));
  lyingRiff[4] = 10;  // RIFF size far smaller than its chunks
  lyingRiff[5] = lyingRiff[6] = lyingRiff[7] = 0;
  // The RIFF size and the junk chunk's size both claim almost 2 GiB in a 20-byte file. Detection
  // must reject this rather than trust or skip by them.
  std::vector<uint8_t> hugeChunk = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E',
                                    'j', 'u', 'n', 'k', 0xF0, 0xFF, 0xFF, 0x7F};
  // Files with flac, ogg, ape and wma extensions are recognised by name alone and
  // case-insensitively, even when empty. Non-PCM WAVs such as adpcm.wav give kFormatNone.
  const Case cases[] = {
      {"pcm.wav", testing::MakeWave(1, 2, 44100, 16, Pcm(4)), kFormatWav},
      {"mp3inwav.wav", testing::MakeWave(0x55, 2, 44100, 0, Pcm(4)), kFormatMp3},
      {"adpcm.wav", testing::MakeWave(2, 2, 44100, 4, Pcm(4)), kFormatNone},
      {"truncated.wav", truncatedFmt, kFormatNone},
      {"lying.wav", lyingRiff, kFormatNone},
      {"huge.wav", hugeChunk, kFormatNone},
      {"empty.wav", {}, kFormatNone},
      {"text.wav", {'h', 'e', 'l', 'l', 'o'}, kFormatNone},
      {"anything.flac", {}, kFormatFlac},
      {"x.Ogg", {}, kFormatOgg},
      {"y.APE", {}, kFormatApe},
      {"z.wma", {}, kFormatWma},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing::WriteBytes(dir.str(tc.name), tc.bytes);
    EXPECT_EQ(engine::DetectFormat(dir.wide(tc.name)), tc.expected);
  }
  EXPECT_EQ(engine::DetectFormat(dir.wide("does-not-exist.wav")), kFormatNone);
}

TEST(DetectFormat, SharedWaveFixtures) {
  struct Case {
    const char* name;
    uint32_t expected;
  };
  // Integer PCM of 8, 16 and 24 bits counts as WAV, including extensible headers and extra LIST
  // chunks. Float and A-law do not. A data size of 0xFFFFFFFF is still accepted as WAV.
  const Case cases[] = {
      {"wav_u8_16k_stereo.wav", kFormatWav},       {"wav_s16_22k_mono_list_id3.wav", kFormatWav},
      {"wav_s24_48k_list_ixml.wav", kFormatWav},   {"wav_s24_192k_extensible.wav", kFormatWav},
      {"wav_f64_fact_peak.wav", kFormatNone},      {"wav_alaw_44k_stereo.wav", kFormatNone},
      {"wav_datasize_ffffffff.wav", kFormatWav},   {"broken_invalid_chunk.wav", kFormatNone},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string path = std::string(VELMO_FIXTURES_DIR) + "/" + tc.name;
    // GTEST_SKIP returns from the whole test, so a missing fixture leaves every later case
    // unchecked too.
    if (!testing::fs::exists(path)) GTEST_SKIP() << "fixtures not present";
    EXPECT_EQ(engine::DetectFormat(text::Utf8ToUtf16Lossy(path)), tc.expected);
  }
}

}  // namespace
}  // namespace velmo
