// The WAV encoder: header layout, pad byte, closing sizes, the 4 GiB limit, write failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/decoders/wav_decoder.h"
#include "engine/encoders/wav_encoder.h"
#include "wav_test_util.h"

namespace velmo::wavtest {
namespace {

using engine::CWAVDecoder;
using engine::CWAVEncoder;
using engine::PcmFormat;

// The file the writer must produce for a record of `recordBytes` and `data`.
Bytes ExpectedFile(const Bytes& recordBytes, const Bytes& data) {
  Bytes body;
  PutId(body, "WAVE");
  PutId(body, "fmt ");
  PutLe32(body, static_cast<uint32_t>(recordBytes.size()));
  body.insert(body.end(), recordBytes.begin(), recordBytes.end());
  if (recordBytes.size() & 1) body.push_back(0);
  PutId(body, "data");
  PutLe32(body, static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  if (data.size() & 1) body.push_back(0);
  Bytes file;
  PutId(file, "RIFF");
  PutLe32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes Bytes18(const PcmFormat& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return Bytes(p, p + sizeof f);
}

// Writes `data` in pieces of the given sizes (cycled), then the closing zero-length write.
int32_t WriteInPieces(CWAVEncoder& enc, const Bytes& data, const std::vector<size_t>& pieces) {
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    const int32_t r = enc.DoWrite(data.data() + at, static_cast<uint32_t>(n));
    if (r == -1) return -1;
    at += n;
  }
  return enc.DoWrite(data.data(), 0);
}

struct WriterCase {
  std::string name;
  Bytes data;
  std::vector<size_t> pieces;
};

class WavWriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WavWriterCases, WritesHeaderDataPadAndSizes) {
  const WriterCase& c = GetParam();
  const auto path = (ScratchDir() / "out.wav").string();
  const PcmFormat format = engine::MakePcmFormat(2, 44100, 16);
  engine::ConversionReport::Clear();
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 2), 0);
  tags::TagRecord tags;
  tags.title = "ignored";
  EXPECT_EQ(enc.SetTagData(&tags), -1);
  ASSERT_NE(WriteInPieces(enc, c.data, c.pieces), -1);
  EXPECT_EQ(enc.Close(), 0);
  EXPECT_EQ(ReadFile(path), ExpectedFile(Bytes18(format), c.data));
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Wav, WavWriterCases,
    ::testing::Values(WriterCase{"ZeroLengthStream", {}, {1}},
                      WriterCase{"OddCountGetsPadByte", Pattern(4001), {4001}},
                      WriterCase{"OneByte", Pattern(1), {1}},
                      WriterCase{"SmallPiecesGathered", Pattern(300001), {3, 1000, 17}},
                      WriterCase{"LargeBlocksDirect", Pattern(1 << 20), {65536}},
                      WriterCase{"MixedPieces", Pattern(700003), {70000, 5, 131072, 999}}),
    [](const auto& p) { return p.param.name; });

TEST(WavWriter, ZeroLengthStreamIs46Bytes) {
  const auto path = (ScratchDir() / "empty.wav").string();
  const PcmFormat format = engine::MakePcmFormat(1, 8000, 8);
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 0), 0);
  EXPECT_EQ(enc.DoWrite(nullptr, 0), 0);
  ASSERT_EQ(enc.Close(), 0);
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 46u);
  EXPECT_EQ(GetLe32(file, 4), 38u);
  EXPECT_EQ(GetLe32(file, 16), 18u);
  EXPECT_EQ(GetLe16(file, 36), 0u);  // extra size
  EXPECT_EQ(GetLe32(file, 42), 0u);
}

TEST(WavWriter, PcmRecordIsWrittenAs18BytesWithExtraZero) {
  const auto path = (ScratchDir() / "pcm.wav").string();
  // A PCM record that claims extra bytes it does not have.
  PcmFormat format = engine::MakePcmFormat(2, 48000, 16);
  format.extraSize = 22;
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 1), 0);
  ASSERT_EQ(enc.DoWrite(Pattern(8).data(), 8), 8);
  ASSERT_EQ(enc.Close(), 0);
  format.extraSize = 0;
  EXPECT_EQ(ReadFile(path), ExpectedFile(Bytes18(format), Pattern(8)));
}

// Writes `data` as one block into a new WAV file.
bool WriteWholeFile(const std::string& path, const PcmFormat& format, const Bytes& data) {
  CWAVEncoder enc;
  return enc.Open(path.c_str()) == 0 && enc.DoSetFormat(&format, 1) == 0 &&
         enc.DoWrite(data.data(), static_cast<uint32_t>(data.size())) ==
             static_cast<int32_t>(data.size()) &&
         enc.Close() == 0;
}

// PCM of more than two channels or more than 16 bits: a WAVE_FORMAT_EXTENSIBLE record with the
// valid width, the usual speaker layout and the integer PCM sub-format; 8- and 16-bit mono and
// stereo keep the plain record.
TEST(WavWriter, WideOrManyChannelPcmIsWrittenExtensible) {
  struct Case {
    uint16_t channels;
    uint16_t bits;
    std::optional<uint32_t> mask;  // nullopt: a plain 18-byte record
  };
  const Case cases[] = {
      {1, 8, std::nullopt},  {2, 16, std::nullopt}, {1, 24, 0x4u},    {2, 24, 0x3u},
      {2, 32, 0x3u},         {3, 16, 0x7u},         {4, 16, 0x33u},   {5, 16, 0x37u},
      {6, 24, 0x3Fu},        {7, 16, 0x70Fu},       {8, 16, 0x63Fu},  {10, 16, 0u},
  };
  const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    const auto path = (ScratchDir() / "wide.wav").string();
    const PcmFormat format = engine::MakePcmFormat(c.channels, 48000, c.bits);
    const Bytes data = Pattern(size_t{format.blockAlign} * 3 + 1);  // odd: gets a pad byte
    ASSERT_TRUE(WriteWholeFile(path, format, data));
    if (!c.mask) {
      EXPECT_EQ(ReadFile(path), ExpectedFile(Bytes18(format), data));
      continue;
    }
    Bytes record = FmtBody(0xFFFE, c.channels, 48000, c.bits);
    PutLe16(record, 22);
    PutLe16(record, c.bits);
    PutLe32(record, *c.mask);
    record.insert(record.end(), pcmGuid, pcmGuid + 16);
    EXPECT_EQ(ReadFile(path), ExpectedFile(record, data));
    // The reader takes the target back as the plain PCM it holds.
    CWAVDecoder back;
    ASSERT_EQ(back.Open(path.c_str()), 0);
    const PcmFormat* read = back.DoGetFormat();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, &format, sizeof format), 0);
  }
}

// The reference FLAC encoder takes a 5.1 24-bit target as it is (it refuses such PCM in a
// plain record).
TEST(WavWriter, SurroundTargetIsAcceptedByTheFlacTool) {
  if (std::system("command -v flac >/dev/null 2>&1") != 0) GTEST_SKIP() << "flac not installed";
  const auto dir = ScratchDir();
  const auto path = (dir / "surround.wav").string();
  const PcmFormat format = engine::MakePcmFormat(6, 48000, 24);
  const Bytes data = Pattern(size_t{format.blockAlign} * 4800);
  ASSERT_TRUE(WriteWholeFile(path, format, data));
  const std::string flac = (dir / "surround.flac").string();
  EXPECT_EQ(std::system(("flac -s -f -o '" + flac + "' '" + path + "' 2>/dev/null").c_str()), 0);
}

TEST(WavWriter, NonPcmRecordKeepsItsExtraBytes) {
  const auto path = (ScratchDir() / "adpcm.wav").string();
  // An 18-byte record followed by 31 extra bytes (odd: the fmt chunk gets a pad byte).
  Bytes record = FmtBody(2, 1, 22050, 4);
  PutLe16(record, 31);
  const Bytes extra = Pattern(31, 3);
  record.insert(record.end(), extra.begin(), extra.end());
  std::vector<PcmFormat> storage(4);
  std::memcpy(storage.data(), record.data(), record.size());
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(storage.data(), 0), 0);
  ASSERT_EQ(enc.DoWrite(Pattern(513).data(), 513), 513);
  ASSERT_EQ(enc.Close(), 0);
  EXPECT_EQ(ReadFile(path), ExpectedFile(record, Pattern(513)));
}

TEST(WavWriter, RefusesBlocksBeyondTheRiffSizeLimit) {
  const auto dir = ScratchDir();
  const auto path = (dir / "limit.wav").string();
  const PcmFormat format = engine::MakePcmFormat(1, 8000, 8);
  engine::ConversionReport::Clear();
  CWAVEncoder enc;
  enc.SetRiffSizeLimitForTests(38 + 100);  // room for exactly 100 data bytes
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 0), 0);
  EXPECT_EQ(enc.DoWrite(Pattern(60).data(), 60), 60);
  EXPECT_EQ(enc.DoWrite(Pattern(41).data(), 41), -1);  // 101 bytes would not fit
  EXPECT_EQ(enc.DoWrite(Pattern(40).data(), 40), 40);
  EXPECT_EQ(enc.DoWrite(Pattern(1).data(), 1), -1);
  EXPECT_EQ(enc.DoWrite(nullptr, 0), 0);
  EXPECT_EQ(enc.Close(), 0);
  Bytes data = Pattern(60);
  const Bytes more = Pattern(40);
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(ReadFile(path), ExpectedFile(Bytes18(format), data));
  EXPECT_EQ(engine::ConversionReport::Count(), 2u);
}

TEST(WavWriter, OddCountCountsThePadByteAgainstTheLimit) {
  const auto path = (ScratchDir() / "limitodd.wav").string();
  const PcmFormat format = engine::MakePcmFormat(1, 8000, 8);
  CWAVEncoder enc;
  enc.SetRiffSizeLimitForTests(38 + 100);
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 0), 0);
  EXPECT_EQ(enc.DoWrite(Pattern(99).data(), 99), 99);  // 99 + pad = 100
  EXPECT_EQ(enc.DoWrite(Pattern(1).data(), 1), 1);
  EXPECT_EQ(enc.DoWrite(Pattern(1).data(), 1), -1);
  EXPECT_EQ(enc.Close(), 0);
}

TEST(WavWriter, RealLimitIsTheLargest32BitRiffSize) {
  EXPECT_EQ(CWAVEncoder::kMaxRiffSize, 0xFFFFFFFFu);
}

TEST(WavWriter, WritesBeforeTheHeaderFailAndCloseWithoutHeaderFails) {
  const auto path = (ScratchDir() / "nohdr.wav").string();
  engine::ConversionReport::Clear();
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  EXPECT_EQ(enc.DoWrite(Pattern(4).data(), 4), -1);
  EXPECT_EQ(enc.DoSetFormat(nullptr, 0), -1);
  EXPECT_EQ(enc.Close(), -1);
  // Nothing was written to disk that could fail: the job reports the missing format itself.
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
}

// A file size limit makes writes fail like a full disk (EFBIG instead of ENOSPC).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(WavWriter, DiskFullWhileGatheringIsReportedAtClose) {
  const auto path = (ScratchDir() / "full.wav").string();
  const PcmFormat format = engine::MakePcmFormat(2, 44100, 16);
  engine::ConversionReport::Clear();
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 0), 0);
  int closed = 0;
  {
    FileSizeLimit limit(4096);
    // Small pieces stay gathered in memory; the failure shows when they go to disk.
    for (int i = 0; i < 10; ++i) ASSERT_NE(enc.DoWrite(Pattern(1000).data(), 1000), -1);
    closed = enc.Close();
  }
  EXPECT_EQ(closed, -1);
  EXPECT_EQ(ReportLinesUtf8(),
            std::vector<std::string>{"<conversion engine failed to write data to disk>"});
}

TEST(WavWriter, DiskFullOnALargeBlockFailsTheWrite) {
  const auto path = (ScratchDir() / "full2.wav").string();
  const PcmFormat format = engine::MakePcmFormat(2, 44100, 16);
  engine::ConversionReport::Clear();
  CWAVEncoder enc;
  ASSERT_EQ(enc.Open(path.c_str()), 0);
  ASSERT_EQ(enc.DoSetFormat(&format, 0), 0);
  {
    FileSizeLimit limit(100000);
    const Bytes block = Pattern(65536);
    EXPECT_EQ(enc.DoWrite(block.data(), 65536), 65536);
    EXPECT_EQ(enc.DoWrite(block.data(), 65536), -1);
    // The sizes can still be written in place.
    EXPECT_EQ(enc.Close(), 0);
  }
}

}  // namespace
}  // namespace velmo::wavtest
