// The WMA reader component, created from the classes hive like the engine creates it: every WMA
// fixture's length and attributes, the lossless fixture bit-exact, damaged or foreign input
// ending in a clear status, and no decoding thread left behind by Close.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com_stream.h"
#include "platform/file_descriptor.h"
#include "tests/flac/flac_test_support.h"
#include "tests/wma/wma_test_support.h"

namespace velmo::wmatest {
namespace {

using flactest::FixturePath;
using flactest::Md5Hex;
using flactest::ReadFileBytes;
using flactest::ScratchDir;
using flactest::WriteFileBytes;

// Path under the source tree's tests/wma/data folder, for files made for these tests rather than
// shared fixtures.
std::string TestData(const std::string& name) { return std::string(VELMO_SOURCE_DIR) + "/tests/wma/data/" + name; }

// frames is the PCM byte count divided by blockAlign. It can differ from the header's play length:
// wmav2_tags gives 36864 / 44100 ≈ 0.84 s of its 40.6 s, and the Voice file gives 59835 / 8000 ≈
// 7.5 s of 14.4 s because packets are skipped.
struct FixtureCase {
  const char* file;
  uint16_t channels;
  uint32_t rate;
  uint32_t durationMs;   // the header's play length
  size_t frames;         // what FFmpeg decodes of it
  const char* md5;       // of the ffmpeg program's 16-bit output (a reference for the lossless file)
  com::HRESULT end;      // the status of the read that ends the data
};

class WmaReaderFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Checks the reported format, the bitrate and the duration from the header, then the decoded PCM,
// and finally that reading past the end keeps returning the same end status.
TEST_P(WmaReaderFixtures, DecodeToTheirLength) {
  const FixtureCase& c = GetParam();
  Reader reader;
  ASSERT_TRUE(reader.object) << "the build registers the WMA reader";
  ASSERT_EQ(reader->Open(Wide(FixturePath(c.file)).c_str()), com::S_OK);
  engine::PcmFormat f;
  uint32_t bitrate = 0;
  ASSERT_EQ(reader->GetFormat(&f, &bitrate), com::S_OK);
  // Output is always 16-bit PCM with tag 1. For stereo at 44100 Hz that gives blockAlign 2 × 2 = 4
  // and avgBytesPerSec 44100 × 4 = 176400.
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, c.channels);
  EXPECT_EQ(f.samplesPerSec, c.rate);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, c.channels * 2);
  EXPECT_EQ(f.avgBytesPerSec, c.rate * c.channels * 2);
  EXPECT_EQ(f.extraSize, 0);
  EXPECT_GT(bitrate, 0u);
  uint32_t ms = 0;
  ASSERT_EQ(reader->GetDuration(&ms), com::S_OK);
  EXPECT_EQ(ms, c.durationMs);

  const ReadResult r = ReadAll(reader.object.get(), 10000);
  EXPECT_EQ(r.status, c.end);
  // Only whole frames are delivered. For example, the lossless file's 156556 frames must come to
  // exactly 156556 × 4 = 626224 bytes.
  EXPECT_EQ(r.pcm.size() % f.blockAlign, 0u);
  EXPECT_EQ(r.pcm.size() / f.blockAlign, c.frames);
  // A null md5 skips the byte comparison.
  if (c.md5 != nullptr) {
    EXPECT_EQ(Md5Hex(r.pcm), c.md5);
  }
  EXPECT_TRUE(r.progressMonotonic);
  // Further reads stay at the end.
  std::vector<uint8_t> more(100);
  // got starts non-zero, so a Read that fails to set it to 0 at the end is caught.
  uint32_t got = 1;
  EXPECT_EQ(reader->Read(more.data(), 100, &got), c.end);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(reader->Close(), com::S_OK);
}

// For the complete files the frame count fits the header length: 156556 / 44100 ≈ 3.550 s against
// 3549 ms.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, WmaReaderFixtures,
    ::testing::Values(
        FixtureCase{"wmalossless_sine.wma", 2, 44100, 3549, 156556, "cfe3d9dabadeab2cbf2ca235274b7f76", com::E_FAIL},
        FixtureCase{"wmapro_title.wma", 2, 44100, 3684, 162496, "a1b141f766e9849ac3db1030a20a3c77", com::E_FAIL},
        // Cut at 32,000 bytes: the part that is there, then the end says so.
        // The header declares the 40.6 s of the whole track this file was cut from.
        FixtureCase{"wmav2_tags.wma", 2, 44100, 40613, 36864, "4e42dea1af9c7f2a6e596033200cfcb9",
                    wma::WMA_S_ENDEDSHORT},
        // A whole file with 24 packets FFmpeg does not implement: they are skipped, and the end
        // is a read error, not a cut file.
        FixtureCase{"wmavoice_unicode_tags_pictures.wma", 1, 8000, 14439, 59835, "92ac5253392c9c2bbfec75d70e63b83c",
                    wma::WMA_E_BROKENSTREAM}),
    [](const auto& tp) {
      // Instance name is the file name up to its first dot.
      std::string n = tp.param.file;
      return n.substr(0, n.find('.'));
    });

// Files made with ffmpeg: mono 22.05 kHz then stereo 32 kHz audio; a video stream then mono
// 16 kHz audio.
TEST(WmaReader, DecodesTheLastAudioStreamOnly) {
  struct Case {
    const char* file;
    uint16_t channels;
    uint32_t rate;
  };
  // Each file has two streams, and the later one sets the format: stereo 32 kHz rather than the
  // first stream's mono 22.05 kHz, and mono 16 kHz after the video stream.
  for (const Case& c : {Case{"two_audio_streams.wma", 2, 32000}, Case{"video_then_audio.wmv", 1, 16000}}) {
    SCOPED_TRACE(c.file);
    Reader reader;
    ASSERT_EQ(reader->Open(Wide(TestData(c.file)).c_str()), com::S_OK);
    engine::PcmFormat f;
    // A null bitrate pointer is accepted when only the format is wanted.
    ASSERT_EQ(reader->GetFormat(&f, nullptr), com::S_OK);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.samplesPerSec, c.rate);
    const ReadResult r = ReadAll(reader.object.get());
    // E_FAIL is the ordinary end of a complete file, the same status the complete fixtures end
    // with.
    EXPECT_EQ(r.status, com::E_FAIL);
    EXPECT_FALSE(r.pcm.empty());
    EXPECT_EQ(r.pcm.size() % f.blockAlign, 0u);
  }
}

TEST(WmaReader, LosslessProgressReachesAHundred) {
  Reader reader;
  ASSERT_EQ(reader->Open(Wide(FixturePath("wmalossless_sine.wma")).c_str()), com::S_OK);
  const ReadResult r = ReadAll(reader.object.get());
  EXPECT_EQ(r.lastProgress, 100u);
}

struct AttributeCase {
  const char* file;
  const char16_t* name;
  com::HRESULT status;
  const char* text;  // "<null>" when none comes back
};

class WmaReaderAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(WmaReaderAttributes, AreFoundWhereverTheHeaderKeepsThem) {
  const AttributeCase& c = GetParam();
  Reader reader;
  ASSERT_EQ(reader->Open(Wide(FixturePath(c.file)).c_str()), com::S_OK);
  const Attribute a = GetAttribute(reader.object.get(), c.name);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.text, c.text);
}

// The status for a name the file does not hold. Names that are present but whose value is binary,
// BOOL or QWORD give E_FAIL instead, so a caller can tell the two cases apart.
constexpr com::HRESULT kAbsent = wma::ASF_E_NOTFOUND;

// Empty values differ by where they are kept: an empty WM/Lyrics is present and returns "", while
// empty Content Description fields are absent.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, WmaReaderAttributes,
    ::testing::Values(
        // Content Description (non-ASCII), Extended Content Description (text and a zero-based
        // DWORD track), Metadata object.
        AttributeCase{"wmav2_tags.wma", u"Title", com::S_OK, "Señor Flamingos Adieu"},
        AttributeCase{"wmav2_tags.wma", u"Author", com::S_OK, "Kaizers Orchestra"},
        AttributeCase{"wmav2_tags.wma", u"WM/AlbumTitle", com::S_OK, "Live at Vega"},
        AttributeCase{"wmav2_tags.wma", u"WM/TrackNumber", com::S_OK, "6/15"},
        AttributeCase{"wmav2_tags.wma", u"WM/Track", com::S_OK, "5"},
        AttributeCase{"wmav2_tags.wma", u"WM/Year", com::S_OK, "2006"},
        AttributeCase{"wmav2_tags.wma", u"WM/Lyrics", com::S_OK, ""},
        // Metadata object records of the audio stream are not file-level attributes.
        AttributeCase{"wmav2_tags.wma", u"DeviceConformanceTemplate", kAbsent, "<null>"},
        AttributeCase{"wmav2_tags.wma", u"WM/MCDI", com::E_FAIL, "<null>"},           // binary
        AttributeCase{"wmav2_tags.wma", u"IsVBR", com::E_FAIL, "<null>"},             // BOOL
        AttributeCase{"wmav2_tags.wma", u"WM/EncodingTime", com::E_FAIL, "<null>"},   // QWORD
        AttributeCase{"wmav2_tags.wma", u"WM/WMADRCPeakReference", kAbsent, "<null>"},
        AttributeCase{"wmav2_tags.wma", u"WM/Genre", kAbsent, "<null>"},
        AttributeCase{"wmav2_tags.wma", u"title", kAbsent, "<null>"},  // names match exactly
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"Title", com::S_OK, "aa父bb"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"Author", com::S_OK, "֎FATHER֎"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"Description", com::S_OK, "父父!"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/AlbumArtist", com::S_OK, "aaᱬbb"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/AlbumTitle", com::S_OK, "Papa֍rules"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/TrackNumber", com::S_OK, "01/02"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/Track", com::S_OK, "0"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/Genre", com::S_OK, "House"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/Year", com::S_OK, "1997"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"WM/Picture", com::E_FAIL, "<null>"},
        AttributeCase{"wmavoice_unicode_tags_pictures.wma", u"Copyright", kAbsent, "<null>"},
        AttributeCase{"wmapro_title.wma", u"Title", com::S_OK, "test"},
        // Empty Content Description fields are not attributes of the file.
        AttributeCase{"wmapro_title.wma", u"Author", kAbsent, "<null>"},
        AttributeCase{"wmalossless_sine.wma", u"Title", kAbsent, "<null>"},
        AttributeCase{"wmalossless_sine.wma", u"DeviceConformanceTemplate", kAbsent, "<null>"},
        AttributeCase{"wmalossless_sine.wma", u"WMFSDKVersion", com::S_OK, "12.0.9600.17415"}));

TEST(WmaReader, FileLevelRecordsOfTheMetadataObjectsAreAttributes) {
  // Object identifiers; only the object's GUID is swapped, so the same record bytes are then read
  // as part of a Metadata Library object.
  const com::GUID metadata{0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
  const com::GUID library{0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
  const std::string dir = ScratchDir("wma-metadata");
  // The cut fixture's Metadata object holds stream 1 records only; one of them is made
  // file-level (stream 0), in a Metadata object and then in a Metadata Library object.
  for (const bool inLibrary : {false, true}) {
    // A fresh copy each pass, so the library case starts from the unedited fixture rather than the
    // previous pass's output.
    auto bytes = ReadFileBytes(FixturePath("wmav2_tags.wma"));
    const std::u16string name = u"DeviceConformanceTemplate";
    std::vector<uint8_t> pattern;
    // UTF-16LE form of the ASCII name, low byte then zero.
    for (const char16_t ch : name) {
      pattern.push_back(static_cast<uint8_t>(ch));
      pattern.push_back(0);
    }
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, bytes.end());
    // The assertion makes sure the offset ten bytes before the name really lands on the value 1
    // before it is changed to 0; if the layout were different the write would corrupt some other
    // field.
    ASSERT_EQ(*(at - 10), 1) << "stream number of the record";
    *(at - 10) = 0;
    if (inLibrary) {
      ASSERT_TRUE(ReplaceGuid(bytes, metadata, library));
    }
    const std::string path = dir + (inLibrary ? "/library.wma" : "/metadata.wma");
    WriteFileBytes(path, bytes);
    Reader reader;
    ASSERT_EQ(reader->Open(Wide(path).c_str()), com::S_OK);
    const Attribute a = GetAttribute(reader.object.get(), u"DeviceConformanceTemplate");
    EXPECT_EQ(a.status, com::S_OK) << inLibrary;
    EXPECT_EQ(a.text, "L1") << inLibrary;
    // Only the edited record becomes file-level; the other records still belong to stream 1 and
    // stay absent.
    EXPECT_EQ(GetAttribute(reader.object.get(), u"WM/WMADRCPeakReference").status, kAbsent);
  }
}

TEST(WmaReader, AttributeArgumentsAndStates) {
  Reader reader;
  // value starts as a non-null junk address, so the test can see a failed GetAttribute set it back
  // to null.
  com::WCHAR* value = reinterpret_cast<com::WCHAR*>(&reader);
  EXPECT_EQ(reader->GetAttribute(u"Title", nullptr), com::E_POINTER);
  EXPECT_EQ(reader->GetAttribute(u"Title", &value), com::E_FAIL) << "no file open";
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(reader->Open(Wide(FixturePath("wmapro_title.wma")).c_str()), com::S_OK);
  // A null name after a successful open is an invalid argument, distinct from E_POINTER for a null
  // output pointer.
  EXPECT_EQ(reader->GetAttribute(nullptr, &value), com::E_INVALIDARG);
  reader->Close();
  // After Close the reader behaves as if it was never opened: attributes, duration, format and
  // Read all fail.
  EXPECT_EQ(reader->GetAttribute(u"Title", &value), com::E_FAIL) << "closed";
  uint32_t ms = 7;
  EXPECT_EQ(reader->GetDuration(&ms), com::E_FAIL);
  engine::PcmFormat f;
  EXPECT_EQ(reader->GetFormat(&f, nullptr), com::E_FAIL);
  std::vector<uint8_t> buffer(64);
  // got starts at 9 so the check proves that a failed Read sets it to 0.
  uint32_t got = 9;
  EXPECT_EQ(reader->Read(buffer.data(), 64, &got), com::E_FAIL) << "nothing to read";
  EXPECT_EQ(got, 0u);
}

TEST(WmaReader, OpenTwiceReadsTheSecondFile) {
  Reader reader;
  ASSERT_EQ(reader->Open(Wide(FixturePath("wmav2_tags.wma")).c_str()), com::S_OK);
  std::vector<uint8_t> buffer(4096);
  uint32_t got = 0;
  // At least one successful Read puts the first file into streaming before the second Open, so
  // Open must replace a reader that is already streaming.
  ASSERT_EQ(reader->Read(buffer.data(), 4096, &got), com::S_OK);  // the first file is streaming
  ASSERT_EQ(reader->Open(Wide(FixturePath("wmalossless_sine.wma")).c_str()), com::S_OK);
  // Title is absent here, so the attributes come from the second file, which has no title, and not
  // from the first.
  EXPECT_EQ(GetAttribute(reader.object.get(), u"Title").status, kAbsent);
  const ReadResult r = ReadAll(reader.object.get());
  EXPECT_EQ(Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
}

TEST(WmaReader, OpenHandleReadsThroughItsStream) {
  Reader reader;
  auto fd = platform::OpenRegularFileForReading(FixturePath("wmalossless_sine.wma"));
  ASSERT_TRUE(fd.IsOpen());
  // Release hands the descriptor over, so the reader owns it and the wrapper will not close it.
  ASSERT_EQ(reader->OpenHandle(fd.Release()), com::S_OK);
  com::ComPtr<com::IStream> stream;
  ASSERT_EQ(reader->QueryInterface(com::IID_IStream, stream.put_void()), com::S_OK);
  com::STATSTG stat;
  EXPECT_EQ(stream->Stat(&stat, com::STATFLAG_NONAME), com::S_OK);
  EXPECT_EQ(stat.type, com::STGTY_STREAM);
  // Stat reports the size of the open file, 99013 bytes. Only STATFLAG_NONAME is accepted; 0,
  // which would ask for a name, and a null output are refused.
  EXPECT_EQ(stat.size, 99013u);
  EXPECT_EQ(stream->Stat(&stat, 0), com::E_INVALIDARG);
  EXPECT_EQ(stream->Stat(nullptr, com::STATFLAG_NONAME), com::E_INVALIDARG);
  const ReadResult r = ReadAll(reader.object.get());
  EXPECT_EQ(Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
  EXPECT_EQ(r.status, com::E_FAIL);
  // The stream answers for the reader: IUnknown is the same object.
  com::ComPtr<com::IUnknown> a, b;
  ASSERT_EQ(stream->QueryInterface(com::IID_IUnknown, a.put_void()), com::S_OK);
  ASSERT_EQ(reader->QueryInterface(com::IID_IUnknown, b.put_void()), com::S_OK);
  EXPECT_EQ(a.get(), b.get());
}

TEST(WmaReader, StreamFacetSeeksReadsAndRefusesWrites) {
  Reader reader;
  auto fd = platform::OpenRegularFileForReading(FixturePath("wmapro_title.wma"));
  ASSERT_EQ(reader->OpenHandle(fd.Release()), com::S_OK);
  com::ComPtr<com::IStream> stream;
  ASSERT_EQ(reader->QueryInterface(com::IID_IStream, stream.put_void()), com::S_OK);
  uint64_t at = 0;
  EXPECT_EQ(stream->Seek(-10, com::STREAM_SEEK_END, &at), com::S_OK);
  // The file is 23110 bytes long, so seeking 10 back from the end lands at 23100. The following
  // 32-byte read then gets only the 10 bytes that remain, and still returns S_OK.
  EXPECT_EQ(at, 23110u - 10);
  uint8_t bytes[32];
  com::ULONG got = 0;
  EXPECT_EQ(stream->Read(bytes, sizeof bytes, &got), com::S_OK);
  EXPECT_EQ(got, 10u);
  // An unknown origin of 7 is refused outright, while a negative absolute position fails with the
  // status derived from errno EINVAL.
  EXPECT_EQ(stream->Seek(0, 7, &at), com::E_INVALIDARG);
  EXPECT_EQ(stream->Seek(-1, com::STREAM_SEEK_SET, &at), com::HresultFromErrno(EINVAL));
  // Setting the position to 4 and moving 2 from the current position gives 4 + 2 = 6.
  EXPECT_EQ(stream->Seek(4, com::STREAM_SEEK_SET, &at), com::S_OK);
  EXPECT_EQ(stream->Seek(2, com::STREAM_SEEK_CUR, &at), com::S_OK);
  EXPECT_EQ(at, 6u);
  // The stream is read-only: every method that writes, resizes, copies, commits, locks or clones
  // returns E_NOTIMPL.
  EXPECT_EQ(stream->Write(bytes, 1, nullptr), com::E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(1), com::E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(nullptr, 1, nullptr, nullptr), com::E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), com::E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), com::E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), com::E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(0, 1, 0), com::E_NOTIMPL);
  com::IStream* copy = nullptr;
  EXPECT_EQ(stream->Clone(&copy), com::E_NOTIMPL);
}

TEST(WmaReader, OpenHandleOwnsTheHandleEvenWhenTheOpenFails) {
  Reader reader;
  const std::string dir = ScratchDir("wma-handle");
  const std::string path = dir + "/empty.wma";
  WriteFileBytes(path, {});
  // The descriptor is detached from its wrapper, so only the reader is responsible for closing it.
  const int fd = platform::OpenRegularFileForReading(path).Release();
  ASSERT_GE(fd, 0);
  EXPECT_LT(reader->OpenHandle(fd), 0);
  reader->Close();
  // F_GETFD returns -1 on a descriptor that is no longer open, which shows the reader closed it
  // even though the open failed.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed by the reader";
  // A negative handle is refused before any use.
  EXPECT_EQ(reader->OpenHandle(-1), com::E_INVALIDARG);
}

// Every way a file can be unreadable: a refusal at open, never a crash, a hang or a thread.
struct BadCase {
  // make builds the file's bytes. end is only checked when open is S_OK; for every other case it
  // is 0 and ignored.
  const char* name;
  std::vector<uint8_t> (*make)();
  com::HRESULT open;  // S_OK: opens, and the end of the data says what was missing
  com::HRESULT end;
};

std::vector<uint8_t> Fixture(const char* name) { return ReadFileBytes(FixturePath(name)); }

const com::GUID kContentDescription{0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const com::GUID kContentEncryption{0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xC0, 0x4F, 0xB9, 0xDC, 0xD4}};
const com::GUID kFileProperties{0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
// An identifier no ASF object carries, so writing it over File Properties leaves the header
// without that object.
const com::GUID kNothing{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

const BadCase kBadCases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }, com::E_INVALIDARG, 0},
    {"not_asf", [] { return std::vector<uint8_t>(5000, 0x41); }, com::E_INVALIDARG, 0},
    {"header_cut", [] {
       auto b = Fixture("wmapro_title.wma");
       b.resize(200);
       return b;
     }, com::E_INVALIDARG, 0},
    {"header_size_past_the_file", [] {
       auto b = Fixture("wmapro_title.wma");
       // The eight bytes after the header's 16-byte GUID hold its size. Filling the low three with
       // 0xFF makes it at least 16,777,215, far past the file's 23,110 bytes.
       b[16] = 0xFF; b[17] = 0xFF; b[18] = 0xFF;
       return b;
     }, com::E_INVALIDARG, 0},
    {"no_file_properties", [] {
       auto b = Fixture("wmapro_title.wma");
       ReplaceGuid(b, kFileProperties, kNothing);
       return b;
     }, com::E_INVALIDARG, 0},
    {"protected", [] {
       auto b = Fixture("wmapro_title.wma");
       // Turning the Content Description object into a Content Encryption object makes the file
       // look protected, and open reports WMA_E_PROTECTED.
       ReplaceGuid(b, kContentDescription, kContentEncryption);
       return b;
     }, wma::WMA_E_PROTECTED, 0},
    {"video_only", [] { return ReadFileBytes(TestData("video_only.asf")); }, com::E_FAIL, 0},
    {"data_cut_at_the_first_packet", [] {
       auto b = Fixture("wmalossless_sine.wma");
       // 6000 bytes keep the header but cut the data at its first packet, so the file opens and
       // then ends short.
       b.resize(6000);
       return b;
     }, com::S_OK, wma::WMA_S_ENDEDSHORT},
    {"garbage_in_the_data", [] {
       auto b = Fixture("wmav2_tags.wma");
       // Overwrites bytes 8000 to 19999 with a repeatable pattern, i × 37 truncated to a byte,
       // inside the fixture's 32,000 bytes; the file still opens, and the damaged data ends short.
       for (size_t i = 8000; i < 20000; ++i) b[i] = static_cast<uint8_t>(i * 37);
       return b;
     }, com::S_OK, wma::WMA_S_ENDEDSHORT},
};

class WmaReaderBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(WmaReaderBadInput, EndsClearly) {
  const BadCase& c = GetParam();
  const std::string dir = ScratchDir("wma-bad");
  const std::string path = dir + "/" + c.name + ".wma";
  WriteFileBytes(path, c.make());
  // The thread count is taken before the reader exists, and the reader is destroyed inside the
  // block, so any thread it left behind shows up in the final comparison.
  const int threads = ThreadCount();
  {
    Reader reader;
    EXPECT_EQ(reader->Open(Wide(path).c_str()), c.open);
    if (c.open == com::S_OK) {
      const ReadResult r = ReadAll(reader.object.get());
      EXPECT_EQ(r.status, c.end);
    }
    reader->Close();
  }
  EXPECT_EQ(ThreadCount(), threads);
}

INSTANTIATE_TEST_SUITE_P(Cases, WmaReaderBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(WmaReader, MissingFileAndFolderAreRefused) {
  Reader reader;
  const std::string dir = ScratchDir("wma-missing");
  // A missing file and a folder are both refused with some negative status; a null path is
  // E_POINTER.
  EXPECT_LT(reader->Open(Wide(dir + "/nothing.wma").c_str()), 0);
  EXPECT_LT(reader->Open(Wide(dir).c_str()), 0);
  EXPECT_EQ(reader->Open(nullptr), com::E_POINTER);
}

TEST(WmaReader, CloseLeavesNoThreadAtAnyPoint) {
  const int threads = ThreadCount();
  Reader reader;
  std::vector<uint8_t> buffer(1000);
  // Closed while the producer is blocked on a full pipe, right after the first read, at the end,
  // and released without Close.
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(reader->Open(Wide(FixturePath("wmalossless_sine.wma")).c_str()), com::S_OK);
    uint32_t got = 0;
    ASSERT_EQ(reader->Read(buffer.data(), 1000, &got), com::S_OK);
    // The 100 ms pause gives the producer time to block on a full pipe, so Close has to release a
    // thread that is stuck writing.
    if (step == 1) ::usleep(100 * 1000);  // let the producer fill the pipe
    // Step 2 reads everything, so Close comes after the producer has already finished.
    if (step == 2) ReadAll(reader.object.get());
    EXPECT_EQ(reader->Close(), com::S_OK);
    EXPECT_EQ(ThreadCount(), threads) << step;
  }
  {
    // This reader is released without Close; its release has to stop the decoding thread too,
    // which the final count checks.
    Reader other;
    ASSERT_EQ(other->Open(Wide(FixturePath("wmav2_tags.wma")).c_str()), com::S_OK);
    uint32_t got = 0;
    ASSERT_EQ(other->Read(buffer.data(), 1000, &got), com::S_OK);
  }
  EXPECT_EQ(ThreadCount(), threads);
}

TEST(WmaReader, SmallReadsDeliverTheSameBytes) {
  Reader reader;
  ASSERT_EQ(reader->Open(Wide(FixturePath("wmalossless_sine.wma")).c_str()), com::S_OK);
  // Seven-byte reads are not a multiple of the 4-byte frame, so frames split across reads must
  // still join up into the same bytes.
  const ReadResult r = ReadAll(reader.object.get(), 7);
  EXPECT_EQ(Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
}

}  // namespace
}  // namespace velmo::wmatest
