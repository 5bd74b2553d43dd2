// The engine's WMA decoder over the reader component: the tag record from every place the
// header keeps attributes (with the fallbacks), its trace in the debug log, PCM through the
// decoder contract, and files that end short or cannot be opened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "engine/core/engine_state.h"
#include "engine/decoders/wma_decoder.h"
#include "platform/locations.h"
#include "tests/flac/flac_test_support.h"
#include "tests/wma/wma_test_support.h"

namespace velmo::wmatest {
namespace {

using engine::ConversionReport;
using flactest::FixturePath;

// Builds a path under the source tree's tests/wma/data folder, for files that are not among the
// shared fixtures; VELMO_SOURCE_DIR comes from the build, so the test reads the checked-in files
// rather than copies.
std::string TestData(const std::string& name) { return std::string(VELMO_SOURCE_DIR) + "/tests/wma/data/" + name; }

// Rereads the whole debug log on every call. Callers count the lines before an action and slice
// off that prefix afterwards, so this only works while the log grows and is never truncated during
// a test.
std::vector<std::string> DebugLogLines() {
  std::vector<std::string> lines;
  std::ifstream in(platform::DebugLogPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One file with the tag record the decoder must produce from it; inFixtures picks FixturePath for
// shared fixtures and TestData for files kept next to these tests.
struct TagCase {
  const char* file;
  bool inFixtures;
  tags::TagRecord expected;
};

class WmaDecoderTags : public ::testing::TestWithParam<TagCase> {};

// Opens the file, checks that the format is non-null, then compares ten tag fields one by one, so
// a failure names the field. The record pointer is then read again after Close.
TEST_P(WmaDecoderTags, MapTheHeaderAttributes) {
  const TagCase& c = GetParam();
  engine::CWMADecoder decoder;
  ASSERT_EQ(decoder.Open((c.inFixtures ? FixturePath(c.file) : TestData(c.file)).c_str()), 0);
  ASSERT_NE(decoder.DoGetFormat(), nullptr);
  const tags::TagRecord* t = decoder.DoGetTagData();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, c.expected.title);
  EXPECT_EQ(t->artist, c.expected.artist);
  EXPECT_EQ(t->comment, c.expected.comment);
  EXPECT_EQ(t->copyright, c.expected.copyright);
  EXPECT_EQ(t->album, c.expected.album);
  EXPECT_EQ(t->track, c.expected.track);
  EXPECT_EQ(t->genre, c.expected.genre);
  EXPECT_EQ(t->year, c.expected.year);
  EXPECT_EQ(t->url, c.expected.url);
  EXPECT_EQ(t->encoder, c.expected.encoder);
  decoder.Close();
  EXPECT_EQ(t->title, c.expected.title) << "the record outlives Close";
}

// Sets encoder to kVersionLiteral in every expected record, so each case expects the program's own
// version as the encoder whatever the file holds; url is left at its default.
tags::TagRecord Record(std::string title, std::string artist, std::string comment, std::string copyright,
                       std::string album, std::string track, std::string genre, std::string year) {
  tags::TagRecord r;
  r.title = std::move(title);
  r.artist = std::move(artist);
  r.comment = std::move(comment);
  r.copyright = std::move(copyright);
  r.album = std::move(album);
  r.track = std::move(track);
  r.genre = std::move(genre);
  r.year = std::move(year);
  r.encoder = kVersionLiteral;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WmaDecoderTags,
    ::testing::Values(
        TagCase{"wmav2_tags.wma", true,
                Record("Señor Flamingos Adieu", "Kaizers Orchestra", "", "", "Live at Vega", "6/15", "", "2006")},
        TagCase{"wmavoice_unicode_tags_pictures.wma", true,
                Record("aa父bb", "֎FATHER֎", "父父!", "", "Papa֍rules", "01/02", "House", "1997")},
        TagCase{"wmapro_title.wma", true, Record("test", "", "", "", "", "", "", "")},
        TagCase{"wmalossless_sine.wma", true, Record("", "", "", "", "", "", "", "")},
        // No Author: the album artist stands in.
        TagCase{"albumartist_only.wma", false,
                Record("Ünïcode 題", "Ωmega Band", "a note", "(c) us", "", "", "Jazz", "1999")}),
    [](const auto& tp) {
      // Names each instance after the file up to its first dot, e.g. "wmav2_tags.wma" gives
      // "wmav2_tags"; the names must stay unique and contain only identifier characters.
      std::string n = tp.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(WmaDecoder, ZeroBasedTrackStandsInForTheTrackNumber) {
  // The cut fixture with its "WM/TrackNumber" renamed: only the zero-based "WM/Track" (5) is left.
  auto bytes = flactest::ReadFileBytes(FixturePath("wmav2_tags.wma"));
  // Both names are 14 characters, so the bytes are overwritten in place and every length and size
  // field in the header stays correct.
  const std::u16string from = u"WM/TrackNumber";
  const std::u16string to = u"WM/TrackNumbeX";
  std::vector<uint8_t> pattern, replacement;
  // Builds UTF-16LE bytes by writing each character's low byte and then a zero; this only holds
  // because both names are plain ASCII.
  for (size_t i = 0; i < from.size(); ++i) {
    pattern.push_back(static_cast<uint8_t>(from[i]));
    pattern.push_back(0);
    replacement.push_back(static_cast<uint8_t>(to[i]));
    replacement.push_back(0);
  }
  // Only the first occurrence is renamed; the assertion fails the test if the fixture no longer
  // holds the name at all.
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, bytes.end());
  std::copy(replacement.begin(), replacement.end(), at);
  const std::string path = flactest::ScratchDir("wma-track") + "/track.wma";
  flactest::WriteFileBytes(path, bytes);

  engine::CWMADecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), 0);
  // The reader reports "WM/Track" as "5" for this fixture, and the decoder turns the zero-based
  // value into a one-based track, 5 + 1 = 6.
  EXPECT_EQ(decoder.DoGetTagData()->track, "6");
}

TEST(WmaDecoder, TracesEveryQueryInTheDebugLog) {
  engine::CWMADecoder decoder;
  ASSERT_EQ(decoder.Open(TestData("albumartist_only.wma").c_str()), 0);
  // Lines already in the log are skipped, so only what this one DoGetTagData call writes is
  // checked.
  const size_t before = DebugLogLines().size();
  decoder.DoGetTagData();
  const auto all = DebugLogLines();
  ASSERT_GE(all.size(), before);
  const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
  const std::vector<std::string> prefixes = {
      "In CWMADecoder::DoGetTagData",  "mreader.title hres = 0, wstr = ",
      "mreader.author hres = c00d07f0, wstr = 0", "mreader.albumartist hres = 0, wstr = ",
      "mreader.descr hres = 0, wstr = ", "mreader.copyright hres = 0, wstr = ",
      "mreader.albumtitle hres = c00d07f0, wstr = 0", "mreader.tracknumber hres = c00d07f0, wstr = 0",
      "mreader.trackno hres = c00d07f0, wstr = 0", "mreader.genre hres = 0, wstr = ",
      "mreader.year hres = 0, wstr = ", "mreader.promo hres = c00d07f0, wstr = 0",
      "mreader.enc hres = c00d07f0, wstr = 0", "Outta CWMADecoder::DoGetTagData"};
  // One entry line, twelve attribute queries and one exit line give exactly 14; a query added to
  // or dropped from DoGetTagData changes the count and fails here.
  ASSERT_EQ(lines.size(), prefixes.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // rfind with position 0 is a starts-with test; the text after "wstr = " varies from run to
    // run, so only the prefix is compared. The expected statuses follow which attributes this file
    // holds.
    EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i] << " | " << prefixes[i];
  }
  // The title is present, so the logged pointer must be a real address and the line cannot end in
  // "0".
  EXPECT_NE(lines[1], prefixes[1] + "0") << "the address of the returned text";
}

TEST(WmaDecoder, LosslessDecodesBitExactly) {
  engine::CWMADecoder decoder;
  ASSERT_EQ(decoder.Open(FixturePath("wmalossless_sine.wma").c_str()), 0);
  const engine::PcmFormat* f = decoder.DoGetFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->bitsPerSample, 16);
  const auto r = testsupport::ReadAll(decoder, 4096);
  // A last read of 0 means the data ended normally, as opposed to -1 for a read error.
  EXPECT_EQ(r.lastRead, 0);
  EXPECT_EQ(flactest::Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
  // Progress must end at exactly 100 and never go down on the way there.
  EXPECT_EQ(r.lastProgress, 100);
  EXPECT_TRUE(r.progressMonotonic);
  EXPECT_FALSE(decoder.DoEndedShort());
}

TEST(WmaDecoder, CutOrUndecodableFileReadsToItsEndAndSaysWhich) {
  struct Case {
    const char* name;
    int32_t lastRead;  // 0: the end; -1: a read error
    bool endedShort;
  };
  // The cut file ends short; the whole Voice file whose packets FFmpeg partly refuses ends in a
  // read error.
  for (const Case& c : {Case{"wmav2_tags.wma", 0, true}, Case{"wmavoice_unicode_tags_pictures.wma", -1, false}}) {
    engine::CWMADecoder decoder;
    ASSERT_EQ(decoder.Open(FixturePath(c.name).c_str()), 0);
    ASSERT_NE(decoder.DoGetFormat(), nullptr);
    const auto r = testsupport::ReadAll(decoder);
    EXPECT_EQ(r.lastRead, c.lastRead) << c.name;
    // Both files yield some PCM before they end, so the decoder keeps what it read rather than
    // discarding the output.
    EXPECT_FALSE(r.pcm.empty()) << c.name;
    EXPECT_EQ(decoder.DoEndedShort(), c.endedShort) << c.name;
  }
}

// Three kinds of unopenable input are covered: an empty file, an ASF file with video only, and a
// path that does not exist.
TEST(WmaDecoder, UnopenableFilesGetOneReportLine) {
  const std::string dir = flactest::ScratchDir("wma-open");
  const std::string empty = dir + "/empty.wma";
  flactest::WriteFileBytes(empty, {});
  for (const std::string& path : {empty, TestData("video_only.asf"), dir + "/missing.wma"}) {
    // The report is shared state, so it is cleared before each path; otherwise Count would include
    // lines left by the previous iteration.
    ConversionReport::Clear();
    engine::CWMADecoder decoder;
    EXPECT_EQ(decoder.Open(path.c_str()), -1) << path;
    ASSERT_EQ(ConversionReport::Count(), 1u) << path;
    // Wide converts the path to UTF-16 because the report stores its lines as UTF-16 text.
    EXPECT_EQ(ConversionReport::Lines()[0], u"Error opening " + Wide(path));
    // Close after a failed Open returns -1, not 0.
    EXPECT_EQ(decoder.Close(), -1);
  }
  // Leaves the shared report empty for whatever test runs next.
  ConversionReport::Clear();
}

}  // namespace
}  // namespace velmo::wmatest
