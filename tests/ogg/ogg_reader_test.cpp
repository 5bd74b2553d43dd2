// The Ogg Vorbis reader component, created from the classes hive like the engine creates it:
// real fixtures decode to their granule-position length, comments by name, chained files, and
// damaged or foreign input ending in a clear status instead of garbage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "../flac/flac_test_support.h"
#include "ogg_test_support.h"

namespace velmo::oggtest {
namespace {

using flactest::FixturePath;
using flactest::ReadFileBytes;
using flactest::ScratchDir;
using flactest::WriteFileBytes;

// Widens each byte to one char16_t, which is only a faithful conversion for the ASCII paths used
// here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string TestData(const std::string& name) { return std::string(VELMO_SOURCE_DIR) + "/tests/ogg/data/" + name; }

// The reader comes from the classes hive as the engine's does. It answers for IUnknown, refuses
// IOggWriter with E_NOINTERFACE and returns E_NOTIMPL from Unused4.
TEST(OggReader, IsCreatedFromTheClassesHive) {
  auto reader = NewReader();
  ASSERT_TRUE(reader.object) << "the build registers the Ogg Vorbis components";
  com::ComPtr<com::IUnknown> unknown;
  EXPECT_EQ(reader->QueryInterface(com::IID_IUnknown, unknown.put_void()), com::S_OK);
  com::ComPtr<ogg::IOggWriter> notWriter;
  EXPECT_EQ(reader->QueryInterface(ogg::IID_IOggWriter, notWriter.put_void()), com::E_NOINTERFACE);
  EXPECT_EQ(reader->Unused4(), com::E_NOTIMPL);
}

struct FixtureCase {
  const char* file;
  uint16_t channels;
  uint32_t rate;
  size_t frames;    // the last granule position
  const char* md5;  // of oggdec's output, where the fixture notes give it
};

class OggReaderFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Every fixture must open as 16-bit PCM whose blockAlign and byte rate follow from its channels
// and rate. The reported duration is frames × 1000 / rate, truncated: 162496 × 1000 / 44100 = 3684
// ms.
TEST_P(OggReaderFixtures, DecodeToTheirGranuleLength) {
  const FixtureCase& c = GetParam();
  auto reader = NewReader();
  ASSERT_TRUE(reader.object);
  ASSERT_EQ(reader->Open(Wide(FixturePath(c.file)).c_str()), com::S_OK);
  engine::PcmFormat f;
  ASSERT_EQ(reader->GetFormat(&f, 0), com::S_OK);
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, c.channels);
  EXPECT_EQ(f.samplesPerSec, c.rate);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, c.channels * 2);
  EXPECT_EQ(f.avgBytesPerSec, c.rate * c.channels * 2);
  EXPECT_EQ(f.extraSize, 0);
  uint32_t ms = 0;
  EXPECT_EQ(reader->GetDuration(&ms), com::S_OK);
  EXPECT_EQ(ms, c.frames * 1000 / c.rate);

  // An odd capacity: deliveries stay whole frames.
  const ReadResult r = ReadAll(reader.object.get(), f.blockAlign, 10001);
  EXPECT_EQ(r.status, com::S_OK);
  EXPECT_TRUE(r.wholeFrames);
  EXPECT_TRUE(r.progressMonotonic);
  EXPECT_EQ(r.lastProgress, 100);
  // The byte count is exact: 162496 × 4 = 649984 for the 44.1 kHz fixtures.
  EXPECT_EQ(r.pcm.size(), c.frames * f.blockAlign);
  // The checksum is only compared when the case gives one.
  if (c.md5 != nullptr) {
    EXPECT_EQ(flactest::Md5Hex(r.pcm), c.md5);
  }
  EXPECT_EQ(reader->Close(), com::S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    All, OggReaderFixtures,
    ::testing::Values(
        FixtureCase{"vorbis_unicode_multivalue.ogg", 2, 44100, 162496, "a1b141f766e9849ac3db1030a20a3c77"},
        FixtureCase{"vorbis_multipage_comment.ogg", 2, 44100, 162496, "a1b141f766e9849ac3db1030a20a3c77"},
        FixtureCase{"vorbis_22k_unicode_pictures.ogg", 2, 22050, 727709, "8d0c20fdda774c804b1829c4c662bef1"}));

std::u16string Attribute(ogg::IOggReader* reader, const char16_t* name, com::HRESULT* status = nullptr) {
  const com::WCHAR* value = reinterpret_cast<const com::WCHAR*>(1);
  const com::HRESULT hr = reader->GetAttribute(name, &value);
  if (status) *status = hr;
  return value ? std::u16string(value) : std::u16string(u"<none>");
}

// Names match regardless of case ("UnusualTag"), and a field that occurs twice comes back joined
// with "; ". An absent field yields null together with S_FALSE.
TEST(OggReader, CommentsByNameWithoutRegardToCaseAndRepeatedFieldsJoined) {
  auto reader = NewReader();
  ASSERT_TRUE(reader.object);
  ASSERT_EQ(reader->Open(Wide(FixturePath("vorbis_unicode_multivalue.ogg")).c_str()), com::S_OK);
  EXPECT_EQ(Attribute(reader.object.get(), u"unicodetag"), u"öäüoΣø");
  EXPECT_EQ(Attribute(reader.object.get(), u"UnusualTag"), u"usual value; another value");
  com::HRESULT hr = com::S_OK;
  EXPECT_EQ(Attribute(reader.object.get(), u"title", &hr), u"<none>");
  EXPECT_EQ(hr, com::S_FALSE);
  // An absent attribute after a present one is still absent.
  EXPECT_EQ(Attribute(reader.object.get(), u"unicodetag"), u"öäüoΣø");
  EXPECT_EQ(Attribute(reader.object.get(), u"artist"), u"<none>");

  // Open on a reader that is already open succeeds, and the attributes then come from the new
  // file.
  ASSERT_EQ(reader->Open(Wide(FixturePath("vorbis_22k_unicode_pictures.ogg")).c_str()), com::S_OK);
  EXPECT_EQ(Attribute(reader.object.get(), u"title"), u"aa父bb");
  EXPECT_EQ(Attribute(reader.object.get(), u"artist"), u"֎FATHER֎");
  EXPECT_EQ(Attribute(reader.object.get(), u"date"), u"1997-06-20");
  EXPECT_EQ(Attribute(reader.object.get(), u"tracknumber"), u"01");
  // Unlike the engine decoder, which falls back to the version literal, the reader reports a
  // missing encoder comment as absent.
  EXPECT_EQ(Attribute(reader.object.get(), u"encoder"), u"<none>");

  // The 130 KB comment packet spread over many pages.
  ASSERT_EQ(reader->Open(Wide(FixturePath("vorbis_multipage_comment.ogg")).c_str()), com::S_OK);
  // The values are 60000 and 70000 UTF-16 units, read from a comment packet spread over many
  // pages.
  const std::u16string big = Attribute(reader.object.get(), u"big");
  EXPECT_EQ(big.size(), 60000u);
  EXPECT_EQ(big.substr(0, 6), u"foobar");
  EXPECT_EQ(Attribute(reader.object.get(), u"bigger").size(), 70000u);
}

// A reader that was never opened fails GetFormat, Read and GetAttribute. It also clears their
// outputs: got is set to 0 from 7 and value to null from "x". Close still succeeds, and Open with
// a null or empty path fails.
TEST(OggReader, CallsOnAClosedReaderFailCleanly) {
  auto reader = NewReader();
  ASSERT_TRUE(reader.object);
  engine::PcmFormat f;
  EXPECT_TRUE(com::FAILED(reader->GetFormat(&f, 0)));
  uint32_t got = 7;
  char buffer[16];
  EXPECT_TRUE(com::FAILED(reader->Read(buffer, sizeof buffer, &got)));
  EXPECT_EQ(got, 0u);
  const com::WCHAR* value = u"x";
  EXPECT_TRUE(com::FAILED(reader->GetAttribute(u"title", &value)));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(reader->Close(), com::S_OK);
  EXPECT_TRUE(com::FAILED(reader->Open(nullptr)));
  EXPECT_TRUE(com::FAILED(reader->Open(u"")));
}

// A stereo stream of `seconds` through our writer, for building damaged and chained files.
std::string MakeOgg(const std::string& dir, const std::string& name, unsigned channels, uint32_t rate,
                    double seconds) {
  const std::string path = dir + "/" + name;
  const auto pcm = SinePcm16(channels, rate, static_cast<size_t>(seconds * rate), {8000, 6000, 4000});
  // Encodes through the writer component at quality 0.3 and expects S_OK, so a broken writer shows
  // up here rather than as a reader failure.
  EXPECT_EQ(WriteOgg(path, engine::MakePcmFormat(static_cast<uint16_t>(channels), rate, 16), 0.3f, 0, pcm),
            com::S_OK);
  return path;
}

// open starts as E_FAIL, so a reader that could not be created counts as a failed open. read stays
// empty unless Open succeeded.
struct Opened {
  com::HRESULT open = com::E_FAIL;
  ReadResult read;
};

// Opens, reads everything in block-aligned deliveries and checks that they stayed whole frames.
// Close is called in every case, including after a failed Open.
Opened OpenAndRead(const std::string& path) {
  Opened o;
  auto reader = NewReader();
  if (!reader.object) return o;
  o.open = reader->Open(Wide(path).c_str());
  if (o.open == com::S_OK) {
    engine::PcmFormat f;
    EXPECT_EQ(reader->GetFormat(&f, 0), com::S_OK);
    o.read = ReadAll(reader.object.get(), f.blockAlign);
    EXPECT_TRUE(o.read.wholeFrames);
  }
  reader->Close();
  return o;
}

// Every input here must fail at Open rather than later: foreign codecs in Ogg, an empty file, the
// first 40 bytes of a good file, two copies rewritten by RewritePackets, a missing path, a folder
// and a plain FLAC file.
TEST(OggReader, ForeignAndBrokenFilesAreRefusedAtOpen) {
  const std::string dir = ScratchDir("refused");
  const std::string good = MakeOgg(dir, "good.ogg", 2, 44100, 1.0);
  const auto bytes = ReadFileBytes(good);
  WriteFileBytes(dir + "/empty.ogg", {});
  WriteFileBytes(dir + "/header-only.ogg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
  ASSERT_TRUE(RewritePackets(good, dir + "/no-comments.ogg", 1));
  ASSERT_TRUE(RewritePackets(good, dir + "/no-setup.ogg", 2));
  std::filesystem::create_directory(dir + "/folder.ogg");

  for (const std::string& path :
       {TestData("opus_in_ogg.ogg"), TestData("flac_in_ogg.ogg"), dir + "/empty.ogg", dir + "/header-only.ogg",
        dir + "/no-comments.ogg", dir + "/no-setup.ogg", dir + "/missing.ogg", dir + "/folder.ogg",
        FixturePath("flac_sine_notags.flac")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(com::FAILED(OpenAndRead(path).open));
  }
}

TEST(OggReader, DamagedAudioEndsCleanly) {
  const std::string dir = ScratchDir("damaged");
  const std::string good = MakeOgg(dir, "good.ogg", 2, 44100, 3.0);
  const auto bytes = ReadFileBytes(good);
  // 3 s at 44100 Hz is 132300 frames, or 529200 bytes in stereo.
  const size_t fullFrames = 3 * 44100;
  ASSERT_EQ(OpenAndRead(good).read.pcm.size(), fullFrames * 4);

  // Cut inside a page near the end: what the complete pages hold is decoded.
  WriteFileBytes(dir + "/cut.ogg", std::vector<uint8_t>(bytes.begin(), bytes.end() - 700));
  const Opened cut = OpenAndRead(dir + "/cut.ogg");
  ASSERT_EQ(cut.open, com::S_OK);
  EXPECT_EQ(cut.read.status, ogg::OGG_S_ENDEDSHORT);
  EXPECT_GT(cut.read.pcm.size(), 0u);
  EXPECT_LT(cut.read.pcm.size(), fullFrames * 4);

  // Cut where a page starts: whole pages, but none marks the end of the stream.
  size_t lastPage = bytes.size() - 4;
  while (lastPage > 0 && std::memcmp(&bytes[lastPage], "OggS", 4) != 0) --lastPage;
  WriteFileBytes(dir + "/cut-at-page.ogg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(lastPage)));
  const Opened atPage = OpenAndRead(dir + "/cut-at-page.ogg");
  ASSERT_EQ(atPage.open, com::S_OK);
  EXPECT_EQ(atPage.read.status, ogg::OGG_S_ENDEDSHORT);
  EXPECT_GT(atPage.read.pcm.size(), 0u);

  // Bytes after the last page that are no page (a trailing tag) do not make a file short.
  auto trailing = bytes;
  const std::string tag = "TAG some trailing bytes that are not an Ogg page at all";
  trailing.insert(trailing.end(), tag.begin(), tag.end());
  WriteFileBytes(dir + "/trailing.ogg", trailing);
  const Opened t = OpenAndRead(dir + "/trailing.ogg");
  ASSERT_EQ(t.open, com::S_OK);
  EXPECT_EQ(t.read.status, com::S_OK);
  EXPECT_EQ(t.read.pcm.size(), fullFrames * 4);

  // A byte flipped in the middle: the page fails its checksum and is skipped.
  auto flipped = bytes;
  // XOR with 0x5A changes the middle byte. The read must still end with S_OK and keep more than
  // half of the audio.
  flipped[flipped.size() / 2] ^= 0x5A;
  WriteFileBytes(dir + "/crc.ogg", flipped);
  const Opened crc = OpenAndRead(dir + "/crc.ogg");
  ASSERT_EQ(crc.open, com::S_OK);
  EXPECT_EQ(crc.read.status, com::S_OK);
  EXPECT_GT(crc.read.pcm.size(), fullFrames * 4 / 2);

  // Garbage in place of the second half.
  auto garbage = bytes;
  // The second half is overwritten with (i × 131 + 7) truncated to a byte. Open may fail on this,
  // so the length bound is only checked when it succeeds.
  for (size_t i = garbage.size() / 2; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  WriteFileBytes(dir + "/garbage.ogg", garbage);
  const Opened g = OpenAndRead(dir + "/garbage.ogg");
  if (g.open == com::S_OK) {
    EXPECT_LE(g.read.pcm.size(), fullFrames * 4);
  }
}

// Two stereo 44100 Hz links of 1.0 s and 0.5 s read as one stream: 44100 + 22050 = 66150 frames ×
// 4 = 264600 bytes, with status S_OK and progress reaching 100.
TEST(OggReader, ChainedLinksOfOneLayoutContinueTheStream) {
  const std::string dir = ScratchDir("chained");
  auto a = ReadFileBytes(MakeOgg(dir, "a.ogg", 2, 44100, 1.0));
  const auto b = ReadFileBytes(MakeOgg(dir, "b.ogg", 2, 44100, 0.5));
  a.insert(a.end(), b.begin(), b.end());
  WriteFileBytes(dir + "/ab.ogg", a);
  const Opened o = OpenAndRead(dir + "/ab.ogg");
  ASSERT_EQ(o.open, com::S_OK);
  EXPECT_EQ(o.read.status, com::S_OK);
  EXPECT_EQ(o.read.pcm.size(), (44100 + 22050) * 4u);
  EXPECT_EQ(o.read.lastProgress, 100);
}

TEST(OggReader, ALinkThatChangesTheLayoutEndsTheStreamWithAFailure) {
  const std::string dir = ScratchDir("relayout");
  struct Case {
    unsigned channels;
    uint32_t rate;
  };
  // The second link changes either the channel count (to 1) or the rate (to 22050); either change
  // must stop the stream with OGG_E_LAYOUTCHANGED.
  for (const Case c : {Case{1, 44100}, Case{2, 22050}}) {
    const std::string tag = std::to_string(c.channels) + "-" + std::to_string(c.rate);
    auto a = ReadFileBytes(MakeOgg(dir, "a" + tag + ".ogg", 2, 44100, 1.0));
    const auto b = ReadFileBytes(MakeOgg(dir, "b" + tag + ".ogg", c.channels, c.rate, 0.5));
    a.insert(a.end(), b.begin(), b.end());
    WriteFileBytes(dir + "/ab" + tag + ".ogg", a);
    const Opened o = OpenAndRead(dir + "/ab" + tag + ".ogg");
    ASSERT_EQ(o.open, com::S_OK);
    EXPECT_EQ(o.read.status, ogg::OGG_E_LAYOUTCHANGED);
    // Only the first link's samples, never the second's under the first's layout.
    EXPECT_EQ(o.read.pcm.size(), 44100 * 4u);
  }
}

TEST(OggReader, SurroundChannelsComeInWaveOrder) {
  const std::string dir = ScratchDir("surround");
  // Each layout from 3 to 8 channels must come back with every channel in the place it was
  // written.
  for (unsigned channels : {3u, 5u, 6u, 8u}) {
    SCOPED_TRACE(channels);
    std::vector<double> amplitudes;
    // Levels 1.6 times apart, so that a channel in another place cannot pass for this one
    // (the coding of the LFE channel moves its level by up to a quarter).
    for (unsigned c = 0; c < channels; ++c) amplitudes.push_back(1000.0 * std::pow(1.6, c));
    // Low tones: an LFE channel keeps only those.
    const auto pcm = SinePcm16(channels, 48000, 48000, amplitudes, 12.0);
    const std::string path = dir + "/s" + std::to_string(channels) + ".ogg";
    ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(static_cast<uint16_t>(channels), 48000, 16), 0.8f, 0, pcm),
              com::S_OK);
    const Opened o = OpenAndRead(path);
    ASSERT_EQ(o.open, com::S_OK);
    // The length must match exactly: 48000 frames × channels × 2 bytes.
    ASSERT_EQ(o.read.pcm.size(), pcm.size());
    for (unsigned c = 0; c < channels; ++c) {
      const double want = ChannelRms(pcm, channels, c);
      // A 30% tolerance around the input's RMS excludes both neighbours: 1.6 lies above 1.3, and 1
      // / 1.6 = 0.625 lies below 0.7.
      EXPECT_NEAR(ChannelRms(o.read.pcm, channels, c), want, want * 0.3) << "channel " << c;
    }
  }
}

}  // namespace
}  // namespace velmo::oggtest
