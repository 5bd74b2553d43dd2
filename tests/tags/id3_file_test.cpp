// The MP3 reader's and writer's tag order on real files, and an independent reader's view of
// the tags we write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "engine/tags/id3v1.h"
#include "engine/tags/id3v2.h"
#include "engine/tags/mp3_tag_file.h"
#include "test_support.h"

namespace velmo::tags {
namespace {

using testing::CopyFixture;
using testing::FixturePath;
using testing::Record;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Holds a fixture file name and the full record expected from reading it.
struct FixtureCase {
  const char* file;
  TagRecord expected;
};

class Mp3FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

// Fields are compared one by one with FieldOf, so any field missing from the expected record must
// read back empty.
TEST_P(Mp3FixtureTest, ReadsTheManifestValues) {
  TagRecord r;
  r.url = "stale";  // the record is new for every read
  ASSERT_TRUE(ReadMp3FileTags(FixturePath(GetParam().file), r));
  for (TagField f : kAllTagFields) {
    EXPECT_EQ(FieldOf(r, f), FieldOf(GetParam().expected, f)) << TagFieldName(f);
  }
}

const std::string kQuodLibet = "Quod Libet Test Data";

// For "mp3_id3v24_apev2_lyrics3_id3v1.mp3" this reader keeps the title's trailing spaces and gives
// genre "35", unlike the APE reader on the same file. A zero-byte file still reads successfully,
// with nothing in it.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Mp3FixtureTest,
    ::testing::Values(
        // ID3v2.3 over ID3v1.1; the second TPE1 frame wins; ID3v1 genre 255 leaves TCON.
        FixtureCase{"mp3_id3v23_id3v11.mp3",
                    Record({{TagField::kTitle, "Silence"}, {TagField::kArtist, "jzig"}, {TagField::kAlbum, kQuodLibet},
                            {TagField::kYear, "2004"}, {TagField::kGenre, "Silence"}, {TagField::kTrack, "02/10"}})},
        FixtureCase{"mp3_id3v11_only.mp3",
                    Record({{TagField::kTitle, "Silence"}, {TagField::kArtist, "piman"}, {TagField::kAlbum, kQuodLibet},
                            {TagField::kYear, "2004"}, {TagField::kGenre, "Darkwave"}, {TagField::kTrack, "2"}})},
        FixtureCase{"mp3_id3v24_exthdr.mp3", Record({{TagField::kTitle, "title"}})},
        FixtureCase{"mp3_id3v23_unsync_id3v11.mp3",
                    Record({{TagField::kTitle, "Minnie & Me"}, {TagField::kArtist, "Alexander Hacke"},
                            {TagField::kAlbum, "Sanctuary"}, {TagField::kYear, "2005"}, {TagField::kTrack, "01"},
                            {TagField::kComment, "Einst\xC3\xBCrzende Neubauten"}})},
        FixtureCase{"mp3_id3v24_unsync_utf8.mp3",
                    Record({{TagField::kTitle, "aa\xE7\x88\xB6" "bb"},
                            {TagField::kArtist, "\xD6\x8E" "FATHER\xD6\x8E"},
                            {TagField::kAlbum, "Papa\xD6\x8Drules"},
                            {TagField::kComment, "\xE7\x88\xB6\xE7\x88\xB6!"},
                            {TagField::kGenre, "House"}, {TagField::kTrack, "1/2"}, {TagField::kYear, "1997"}})},
        FixtureCase{"mp3_vbri_id3v23.mp3",
                    Record({{TagField::kTitle, "I Can Walk On Water I Can Fly"}, {TagField::kArtist, "Basshunter"},
                            {TagField::kAlbum, "I Can Walk On Water I Can Fly"}, {TagField::kYear, "2007"},
                            {TagField::kTrack, "01"}, {TagField::kGenre, "(3)Dance"},
                            {TagField::kComment, "Ripped by THSLIVE"}})},
        FixtureCase{"mp3_id3v24_apev2_lyrics3_id3v1.mp3",
                    Record({{TagField::kTitle, "A song   "}, {TagField::kArtist, "Auth"}, {TagField::kYear, "0"},
                            {TagField::kGenre, "35"}})},
        FixtureCase{"mp3_xing_vbr_notags.mp3", TagRecord{}},
        FixtureCase{"broken_empty_0bytes.mp3", TagRecord{}}));

// A missing file returns false and still empties the record, dropping the preset title.
TEST(Mp3ReadTest, MissingFileFails) {
  TagRecord r;
  r.title = "x";
  EXPECT_FALSE(ReadMp3FileTags(ScratchDir() / "no such file.mp3", r));
  EXPECT_TRUE(r.Empty());
}

TEST(Mp3ReadTest, DescriptorPositionIsKept) {
  // Moves the descriptor to byte 417 first; afterwards the position must be 417 again, so
  // ReadMp3Tags leaves the shared file offset where it found it.
  const int fd = ::open(FixturePath("mp3_id3v23_id3v11.mp3").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 417, SEEK_SET), 417);
  TagRecord r;
  EXPECT_TRUE(ReadMp3Tags(fd, r));
  EXPECT_EQ(r.title, "Silence");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 417);
  ::close(fd);
}

TEST(Mp3ReadTest, TagSizeBeyondTheFileReadsWhatIsThere) {
  // An ID3v2.3 header with the largest syncsafe size, 0x7F7F7F7F, far beyond the bytes that follow
  // it.
  std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  testing::Append(bytes, "TIT2");
  // Frame size 6: after the two zero flag bytes come the encoding byte (0, Latin-1) and five
  // letters.
  testing::AppendBe32(bytes, 6);
  testing::Append(bytes, std::vector<uint8_t>{0, 0, 0});
  testing::Append(bytes, "Short");
  const std::string path = (ScratchDir() / "lying-size.mp3").string();
  WriteBytes(path, bytes);
  TagRecord r;
  ASSERT_TRUE(ReadMp3FileTags(path, r));
  EXPECT_EQ(r.title, "Short");
}

// Fills every field, with the encoder set to kVersionLiteral, so a round trip has to carry all of
// them.
TagRecord FullRecord(const std::string& text) {
  return Record({{TagField::kTitle, text},
                 {TagField::kArtist, "Artist " + text},
                 {TagField::kAlbum, "Album"},
                 {TagField::kComment, "Comment " + text},
                 {TagField::kCopyright, "(c) 2024"},
                 {TagField::kTrack, "7/12"},
                 {TagField::kGenre, "Rock"},
                 {TagField::kYear, "2024"},
                 {TagField::kUrl, "http://velmora.example.org/"},
                 {TagField::kEncoder, kVersionLiteral}});
}

TEST(Mp3WriteTest, WritingOrderPlacesBothTagsAndKeepsTheAudio) {
  // CopyFixture makes a copy in the scratch directory, so the fixture file itself is not changed.
  const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", "written.mp3");
  const std::vector<uint8_t> audio = ReadBytes(path);
  ::chmod(path.c_str(), 0640);
  const TagRecord record = FullRecord("Caf\xC3\xA9 \xD0\x9C\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC");
  // With true as the third argument the ID3v2 tag is put in front of the audio; the false case
  // below shows what happens without it.
  ASSERT_TRUE(WriteMp3FileTags(path, record, true));

  const std::vector<uint8_t> bytes = ReadBytes(path);
  const std::vector<uint8_t> tag = BuildId3v2Tag(record);
  // Expected layout: the ID3v2 tag, then the audio unchanged, then the 128-byte ID3v1 block at the
  // very end.
  ASSERT_EQ(bytes.size(), tag.size() + audio.size() + 128);
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + static_cast<long>(tag.size())));
  Id3v1Block v1{};
  ASSERT_TRUE(BuildId3v1Tag(record, v1));
  EXPECT_TRUE(std::equal(v1.begin(), v1.end(), bytes.end() - 128));

  // Checks the 0640 mode set before the write, to show the rewritten file keeps its permissions.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing is left beside the target.
  size_t entries = 0;
  // Counts every entry whose name contains "written.mp3", which would also catch a temporary
  // sibling left behind by the rewrite.
  for (const auto& e : std::filesystem::directory_iterator(ScratchDir())) {
    entries += e.path().filename().string().find("written.mp3") != std::string::npos;
  }
  EXPECT_EQ(entries, 1u);

  TagRecord back;
  ASSERT_TRUE(ReadMp3FileTags(path, back));
  // The record reads back unchanged, non-Latin title included, so the values come from the ID3v2
  // tag and not from the narrower ID3v1 slots.
  EXPECT_EQ(back, record);
}

// A tag beyond 16 KiB (a long comment in a non-Latin script) is put in front of the audio
// whole, not dropped.
TEST(Mp3WriteTest, LargeTagIsWrittenWhole) {
  // 8500 copies of a three-byte UTF-8 character make a comment of 17000 bytes in UTF-16, before
  // the byte order mark.
  const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", "large.mp3");
  const std::vector<uint8_t> audio = ReadBytes(path);
  TagRecord record = FullRecord("x");
  record.comment.clear();
  for (int i = 0; i < 8500; ++i) record.comment += "\xE6\x97\xA5";
  ASSERT_TRUE(WriteMp3FileTags(path, record, true));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const std::vector<uint8_t> tag = BuildId3v2Tag(record);
  // Confirms that the tag really is over 16 KiB, which this test depends on.
  ASSERT_GT(tag.size(), 16384u);
  ASSERT_EQ(bytes.size(), tag.size() + audio.size() + 128);
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));
  TagRecord back;
  ASSERT_TRUE(ReadMp3FileTags(path, back));
  EXPECT_EQ(back.comment, record.comment);
}

// With false as the third argument the call reports failure, yet the ID3v1 block is still
// appended. No ID3v2 tag is put in front: the first byte is 0xFF, not the 'I' of "ID3".
TEST(Mp3WriteTest, FailedAudioGetsOnlyTheId3v1Block) {
  const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", "failed.mp3");
  const size_t before = ReadBytes(path).size();
  EXPECT_FALSE(WriteMp3FileTags(path, FullRecord("x"), false));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), before + 128);
  EXPECT_EQ(bytes[0], 0xFF);
}

// When only the encoder is set, no tag is built, the call still succeeds, and the bytes on disk
// stay the same.
TEST(Mp3WriteTest, EncoderOnlyRecordWritesNothing) {
  const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", "encoder-only.mp3");
  const std::vector<uint8_t> before = ReadBytes(path);
  TagRecord r;
  r.encoder = "Some encoder";
  EXPECT_TRUE(WriteMp3FileTags(path, r, true));
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(Mp3WriteTest, PrependFailureLeavesTargetUntouched) {
  // A target that cannot be read cannot be copied: the prepend fails and reports it.
  const TagRecord record = FullRecord("x");
  // The failed prepend must not create the file either.
  EXPECT_FALSE(PrependId3v2Tag((ScratchDir() / "missing.mp3").string(), record));
  EXPECT_FALSE(std::filesystem::exists(ScratchDir() / "missing.mp3"));

  // A target whose temporary sibling cannot be created (its name would be too long): the
  // target stays complete and unchanged, and nothing is left beside it.
  const std::filesystem::path dir = ScratchDir() / "long-name";
  std::filesystem::create_directories(dir);
  // The target's name is 244 bytes long; the prepend needs a longer sibling name and fails before
  // it touches the target.
  const std::string path = (dir / (std::string(240, 'n') + ".mp3")).string();
  WriteBytes(path, std::vector<uint8_t>(5000, 0xAB));
  EXPECT_FALSE(PrependId3v2Tag(path, record));
  // WriteMp3FileTags appends the ID3v1 block first and then fails in the prepend, so the file ends
  // up as the original bytes plus that block.
  EXPECT_FALSE(WriteMp3FileTags(path, record, true));
  std::vector<uint8_t> expected(5000, 0xAB);
  Id3v1Block v1{};
  ASSERT_TRUE(BuildId3v1Tag(record, v1));
  expected.insert(expected.end(), v1.begin(), v1.end());  // the ID3v1 block came first
  EXPECT_EQ(ReadBytes(path), expected);
  // Only the target remains in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  // A folder is not a file to put a tag in front of.
  EXPECT_FALSE(PrependId3v2Tag(dir.string(), record));
}

TEST(Mp3FileTest, OddNamesAndNonRegularFiles) {
  const TagRecord record = FullRecord("odd");
  // Names with a space, quotes, a line feed, a leading dash, CJK text and bytes that are not
  // UTF-8; each must write and then read back the full record.
  const char* names[] = {"with space.mp3", "quote'\"s.mp3", "line\nfeed.mp3", "-leading-dash.mp3",
                         "\xE6\x97\xA5\xE6\x9C\xAC.mp3", "\xFF\xFEnot-utf8.mp3"};
  for (const char* name : names) {
    const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", name);
    ASSERT_TRUE(WriteMp3FileTags(path, record, true)) << name;
    TagRecord back;
    ASSERT_TRUE(ReadMp3FileTags(path, back)) << name;
    EXPECT_EQ(back, record) << name;
  }
  // A pipe under a source's name is not waited on; a folder has no tags.
  const std::string fifo = (ScratchDir() / "pipe.mp3").string();
  ::unlink(fifo.c_str());
  // Reading the pipe returns false instead of blocking, and prepending to it fails.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TagRecord r;
  EXPECT_FALSE(ReadMp3FileTags(fifo, r));
  EXPECT_FALSE(PrependId3v2Tag(fifo, record));
  EXPECT_FALSE(ReadMp3FileTags(ScratchDir().string(), r));
}

TEST(Mp3WriteTest, AppendToDescriptor) {
  const std::string path = (ScratchDir() / "append-fd.bin").string();
  // Ten bytes, each set to 1.
  WriteBytes(path, std::vector<uint8_t>(10, 1));
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  TagRecord r;
  r.title = "A";
  // Appends one 128-byte block at the end of the descriptor's file: 10 + 128 = 138 bytes.
  EXPECT_TRUE(AppendId3v1Tag(fd, r));
  ::close(fd);
  EXPECT_EQ(ReadBytes(path).size(), 138u);
  // An invalid descriptor gives false.
  EXPECT_FALSE(AppendId3v1Tag(-1, r));
}

// ffprobe from the Debian ffmpeg package as an independent reader of the tags we write. Run
// without a shell: the path travels as an argument. Empty output when it cannot run.
std::string RunFfprobe(const std::string& path) {
  // Asks ffprobe for the format section as JSON; that section holds the tags ffprobe found.
  const std::vector<std::string> args = {"ffprobe", "-v", "error", "-show_format", "-of", "json", path};
  return testing::RunAndCapture(args);
}

// Any output at all from "-version" counts as installed.
bool FfprobeAvailable() { return !testing::RunAndCapture({"ffprobe", "-version"}).empty(); }

TEST(Mp3WriteTest, FfprobeReadsOurTags) {
  // Skips, rather than fails, where ffprobe cannot run.
  if (!FfprobeAvailable()) GTEST_SKIP() << "ffprobe is not installed";
  const std::string cyrillicTitle = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F";
  const std::string path = CopyFixture("mp3_xing_vbr_notags.mp3", "probe.mp3");
  TagRecord record = FullRecord(cyrillicTitle);
  record.album = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_TRUE(WriteMp3FileTags(path, record, true));
  const std::string json = RunFfprobe(path);
  ASSERT_FALSE(json.empty());
  // The keys are ffprobe's names: the year comes back as "date" and the encoder as "encoded_by",
  // and the url is not checked.
  const std::pair<const char*, std::string> expected[] = {
      {"title", cyrillicTitle},
      {"artist", "Artist " + cyrillicTitle},
      {"album", record.album},
      {"comment", "Comment " + cyrillicTitle},
      {"copyright", "(c) 2024"},
      {"track", "7/12"},
      {"genre", "Rock"},
      {"date", "2024"},
      {"encoded_by", kVersionLiteral},
  };
  for (const auto& [key, value] : expected) {
    // Matches the exact `"key": "value"` text, so each value, non-Latin text included, must appear
    // unescaped in the JSON.
    EXPECT_NE(json.find("\"" + std::string(key) + "\": \"" + value + "\""), std::string::npos)
        << key << " in " << json;
  }
}

}  // namespace
}  // namespace velmo::tags
