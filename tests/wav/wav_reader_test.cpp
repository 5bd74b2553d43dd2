// The WAV decoder and the format-tag reader of the source collection over generated files:
// chunk order, extra and missing chunks, pad bytes, sizes that lie or run past the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/decoders/riff_reader.h"
#include "engine/decoders/wav_decoder.h"
#include "wav_test_util.h"

namespace velmo::wavtest {
namespace {

using engine::CWAVDecoder;
using engine::PcmFormat;

// Copies the format record as the decoder hands it out: the fixed struct plus the extraSize bytes
// stored right after it in memory, so a comparison also covers the extra bytes.
Bytes RecordOf(const PcmFormat* f) {
  const auto* p = reinterpret_cast<const uint8_t*>(f);
  return Bytes(p, p + sizeof(PcmFormat) + f->extraSize);
}

// The 18-byte record a PCM "fmt " body should be handed out as.
Bytes PcmRecord(uint16_t channels, uint32_t rate, uint16_t bits) {
  // FmtBody gives the 16 common bytes; the zero extra size appended here makes the 18 bytes. For
  // (2, 44100, 16) the block align is 2 * 2 = 4 and the byte rate is 176400.
  Bytes r = FmtBody(1, channels, rate, bits);
  PutLe16(r, 0);
  return r;
}

// A 16-byte body with no extra size field; stereo 16-bit gives 4-byte frames, so kData's 4000
// bytes are exactly 1000 frames.
const Bytes kFmt16 = FmtBody(1, 2, 44100, 16);
const Bytes kData = Pattern(4000);

// The body is 16 common bytes, then extra size 22, valid bits, channel mask and the 16-byte
// sub-format, 40 bytes in all.
Bytes Extensible(uint16_t validBits, bool pcmSubFormat) {
  Bytes tail;
  PutLe16(tail, 22);
  PutLe16(tail, validBits);
  PutLe32(tail, 3);  // channel mask
  const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  tail.insert(tail.end(), pcm, pcm + 16);
  // Offset 8 of the tail is the first byte of the sub-format (2 + 2 + 4 bytes come before it).
  if (!pcmSubFormat) tail[8] = 3;  // IEEE float sub-format
  return FmtBody(0xFFFE, 2, 48000, 24, tail);
}

// FmtBody computes a block align of 2 * ((4 + 7) / 8) = 2; bytes 12 and 13 then overwrite it
// little-endian with 0x0400. The whole 50-byte body, with 32 extra bytes, is expected back
// unchanged.
Bytes AdpcmFmt() {
  Bytes tail;
  PutLe16(tail, 32);
  const Bytes extra = Pattern(32, 7);
  tail.insert(tail.end(), extra.begin(), extra.end());
  Bytes f = FmtBody(2, 2, 22050, 4, tail);
  f[12] = 0x00;  // block align 1024
  f[13] = 0x04;
  return f;
}

// Keeps only the first `size` bytes, which simulates a file cut short.
Bytes Truncate(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// One reader scenario: `opens` is whether Open returns 0, and `detectedTag` is nullopt when
// ReadWaveFormatTag finds no tag.
struct ReaderCase {
  std::string name;
  Bytes file;
  bool opens;
  std::optional<Bytes> record;          // expected format record (nullopt = none handed out)
  Bytes data;                           // expected PCM bytes
  std::optional<uint16_t> detectedTag;  // what the source collection reads
};

std::vector<ReaderCase> ReaderCases() {
  const Bytes pcm = PcmRecord(2, 44100, 16);
  std::vector<ReaderCase> c;
  c.push_back({"Plain", RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData).Build(), true,
               pcm, kData, 1});
  c.push_back({"DataBeforeFmt",
               RiffBuilder().Chunk("data", kData).Chunk("fmt ", kFmt16).Chunk("LIST", Pattern(4))
                   .Build(),
               true, pcm, kData, 1});
  // Only the first data chunk is delivered; the 64 bytes of the second never appear.
  c.push_back({"TwoDataChunksFirstWins",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData)
                   .Chunk("data", Pattern(64, 9)).Build(),
               true, pcm, kData, 1});
  c.push_back({"ListAfterData",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData)
                   .Chunk("LIST", Pattern(31)).Build(),
               true, pcm, kData, 1});
  // The 3-byte chunk is followed by a pad byte from the builder, so the reader has to skip 4 bytes
  // to reach "data".
  c.push_back({"OddChunkWithPadBeforeData",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("junk", Pattern(3))
                   .Chunk("data", kData).Build(),
               true, pcm, kData, 1});
  {
    // Mono 8-bit frames are 1 byte, so all 4001 bytes are whole frames; the pad byte after them
    // must not be delivered.
    const Bytes odd = Pattern(4001);
    Bytes mono8 = FmtBody(1, 1, 8000, 8);
    c.push_back({"OddDataSizeDeliveredWhole",
                 RiffBuilder().Chunk("fmt ", mono8).Chunk("data", odd).Chunk("LIST", Pattern(4))
                     .Build(),
                 true, PcmRecord(1, 8000, 8), odd, 1});
  }
  // The trailing LIST claims 5000 bytes but holds 8. Open fails even though fmt and data are
  // intact, while the tag is still read as 1.
  c.push_back({"ChunkPastRiffEndAfterFmtAndData",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData)
                   .ChunkWithSize("LIST", Pattern(8), 5000).Build(),
               false, std::nullopt, {}, 1});
  // A RIFF size of 100 cannot hold a 4000-byte data chunk.
  c.push_back({"DataRunsPastLyingSmallRiffSize",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData).RiffSize(100).Build(),
               false, std::nullopt, {}, 1});
  // A zero-length data chunk does not open, although the tag reader still finds PCM.
  c.push_back({"EmptyData", RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", {}).Build(), false,
               std::nullopt, {}, 1});
  c.push_back({"NoData", RiffBuilder().Chunk("fmt ", kFmt16).Chunk("LIST", Pattern(8)).Build(),
               false, std::nullopt, {}, 1});
  c.push_back({"NoFmt", RiffBuilder().Chunk("data", kData).Build(), false, std::nullopt, {},
               std::nullopt});
  c.push_back({"NotWaveForm",
               RiffBuilder().Form("AVI ").Chunk("fmt ", kFmt16).Chunk("data", kData).Build(),
               false, std::nullopt, {}, std::nullopt});
  // Pattern bytes start 0, 1, 2, 3, not "RIFF".
  c.push_back({"NotRiff", Pattern(200), false, std::nullopt, {}, std::nullopt});
  c.push_back({"EmptyFile", {}, false, std::nullopt, {}, std::nullopt});
  // Twelve bytes keep "RIFF", the size and "WAVE", but the stored size still counts the fmt chunk
  // that was cut away.
  c.push_back({"OnlyRiffHeader", Truncate(RiffBuilder().Chunk("fmt ", kFmt16).Build(), 12), false,
               std::nullopt, {}, std::nullopt});
  // Thirty bytes are the 12-byte RIFF header, the 8-byte chunk header and 10 of the 16 fmt bytes.
  c.push_back({"CutInsideFmt",
               Truncate(RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData).Build(), 30),
               false, std::nullopt, {}, std::nullopt});
  // A 16-byte body at the very end of the file: the source collection reads 18 bytes.
  c.push_back({"Fmt16AtEndOfFile",
               RiffBuilder().Chunk("data", kData).Chunk("fmt ", kFmt16).Build(), true, pcm,
               kData, std::nullopt});
  {
    // The file was cut inside the data chunk: what is there, in whole frames, is delivered.
    Bytes full = RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", kData).Build();
    // RIFF header 12, fmt header 8, fmt body 16 and data header 8 make 44. Adding 1003 bytes keeps
    // 250 whole 4-byte frames, so 1000 bytes are delivered and 3 are dropped.
    const size_t dataStart = 12 + 8 + 16 + 8;
    c.push_back({"TruncatedDataWholeFrames", Truncate(full, dataStart + 1003), true, pcm,
                 Bytes(kData.begin(), kData.begin() + 1000), 1});
  }
  // With both sizes set to 0xFFFFFFFF the data runs to the end of the file. Its 4002 bytes are
  // 1000 frames plus 2, so 4000 are expected.
  c.push_back({"DataSizeUnknownRunsToEnd",
               RiffBuilder().Chunk("fmt ", kFmt16).Chunk("LIST", Pattern(26))
                   .ChunkWithSize("data", Pattern(4002), 0xFFFFFFFFu).RiffSize(0xFFFFFFFFu)
                   .Build(),
               true, pcm, Pattern(4000), 1});
  // An unknown data size with a real RIFF size still yields the 4000 bytes present.
  c.push_back({"DataSizeUnknownWithKnownRiffSize",
               RiffBuilder().Chunk("fmt ", kFmt16)
                   .ChunkWithSize("data", kData, 0xFFFFFFFFu).Build(),
               true, pcm, kData, 1});
  // A fmt size near 2 GiB in a file holding 16 fmt bytes opens nothing and yields no tag.
  c.push_back({"HugeFmtSizeInSmallFile",
               RiffBuilder().ChunkWithSize("fmt ", kFmt16, 0x7FFFFFF0u).RiffSize(0xFFFFFFFFu)
                   .Build(),
               false, std::nullopt, {}, std::nullopt});
  {
    Bytes rec = FmtBody(1, 2, 44100, 16);
    PutLe16(rec, 0);
    c.push_back({"Fmt18WithExtraZero",
                 RiffBuilder().Chunk("fmt ", rec).Chunk("data", kData).Build(), true, pcm, kData,
                 1});
    // A PCM body with extra size 12 but no extra bytes is handed out with extraSize 0.
    Bytes bogusExtra = FmtBody(1, 2, 44100, 16);
    PutLe16(bogusExtra, 12);
    c.push_back({"PcmExtraSizeForcedToZero",
                 RiffBuilder().Chunk("fmt ", bogusExtra).Chunk("data", kData).Build(), true, pcm,
                 kData, 1});
  }
  c.push_back({"AdpcmPassedThrough",
               RiffBuilder().Chunk("fmt ", AdpcmFmt()).Chunk("fact", Pattern(4))
                   .Chunk("data", kData).Build(),
               true, AdpcmFmt(), kData, 2});
  {
    // An extra size larger than the chunk: only the bytes the chunk holds are handed out.
    Bytes tail;
    // The extra size claims 100 bytes but only 2 follow, so the expected record sets bytes 16 and
    // 17 to the real count of 2.
    PutLe16(tail, 100);
    tail.push_back(0xAB);
    tail.push_back(0xCD);
    const Bytes lying = FmtBody(0x11, 1, 8000, 4, tail);
    Bytes expected = lying;
    expected[16] = 2;
    expected[17] = 0;
    c.push_back({"LyingExtraSizeLimitedToChunk",
                 RiffBuilder().Chunk("fmt ", lying).Chunk("data", kData).Build(), true, expected,
                 kData, 0x11});
  }
  // Valid bits 20 in a 24-bit container come back as plain 24-bit PCM with tag 1, and the tag
  // reader also reports 1, not 0xFFFE. The 600 bytes are 100 whole 6-byte frames.
  c.push_back({"ExtensiblePcmAsPlainPcm",
               RiffBuilder().Chunk("fmt ", Extensible(20, true)).Chunk("data", Pattern(600))
                   .Build(),
               true, PcmRecord(2, 48000, 24), Pattern(600), 1});
  // With the changed sub-format the full 40-byte record is handed out unchanged and the tag reader
  // reports 0xFFFE.
  c.push_back({"ExtensibleFloatUnchanged",
               RiffBuilder().Chunk("fmt ", Extensible(24, false)).Chunk("data", Pattern(600))
                   .Build(),
               true, Extensible(24, false), Pattern(600), 0xFFFE});
  {
    // With 0 bits, FmtBody writes a block align and byte rate of 0; the record is expected exactly
    // as stored.
    Bytes mp3 = FmtBody(0x55, 2, 44100, 0);
    PutLe16(mp3, 0);
    c.push_back({"Mpeg3InWave", RiffBuilder().Chunk("fmt ", mp3).Chunk("data", kData).Build(),
                 true, mp3, kData, 0x55});
    c.push_back({"FloatWave",
                 RiffBuilder().Chunk("fmt ", FmtBody(3, 2, 44100, 32)).Chunk("data", kData)
                     .Build(),
                 true, [] { Bytes r = FmtBody(3, 2, 44100, 32); PutLe16(r, 0); return r; }(),
                 kData, 3});
  }
  {
    // A piece of a sample frame after the last whole one is no sample; a data chunk without one
    // whole frame is no audio.
    c.push_back({"PartialLastFrameLeftOut",
                 RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", Pattern(4002)).Build(), true,
                 pcm, Pattern(4000), 1});
    // Two bytes are less than one 4-byte frame.
    c.push_back({"LessThanOneFrameDoesNotOpen",
                 RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", Pattern(2)).Build(), false,
                 std::nullopt, {}, 1});
  }
  // With 0 channels the file still opens and delivers data, but no format record is handed out.
  c.push_back({"PcmWithoutChannelsHasNoFormat",
               RiffBuilder().Chunk("fmt ", FmtBody(1, 0, 44100, 16)).Chunk("data", kData)
                   .Build(),
               true, std::nullopt, kData, 1});
  {
    // Inconsistent PCM headers are refused rather than copied into targets no player opens.
    Bytes oddAlign = FmtBody(1, 2, 44100, 16);
    // 65535 cannot be a multiple of the 4-byte frame.
    oddAlign[12] = 0xFF;  // block align 65535
    oddAlign[13] = 0xFF;
    c.push_back({"PcmOddBlockAlignHasNoFormat",
                 RiffBuilder().Chunk("fmt ", oddAlign).Chunk("data", kData).Build(), true,
                 std::nullopt, kData, 1});
    Bytes wideAlign = FmtBody(1, 2, 44100, 16);
    // Only the low byte changes, so the block align becomes 8 while channels and bits imply 4.
    wideAlign[12] = 8;  // twice the real frame size
    c.push_back({"PcmDoubleBlockAlignHasNoFormat",
                 RiffBuilder().Chunk("fmt ", wideAlign).Chunk("data", kData).Build(), true,
                 std::nullopt, kData, 1});
    c.push_back({"PcmWithoutRateHasNoFormat",
                 RiffBuilder().Chunk("fmt ", FmtBody(1, 2, 0, 16)).Chunk("data", kData).Build(),
                 true, std::nullopt, kData, 1});
  }
  // Only tag and channels are present, which is enough for the tag reader but not for a format.
  c.push_back({"ShortFmtHasNoFormat",
               RiffBuilder().Chunk("fmt ", Bytes{1, 0, 2, 0}).Chunk("data", kData).Build(), true,
               std::nullopt, kData, 1});
  return c;
}

class WavReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(WavReaderCases, OpensFormatsAndDelivers) {
  const ReaderCase& c = GetParam();
  // Every case writes the same file name into a fresh scratch folder for the running test.
  const auto path = (ScratchDir() / "source.wav").string();
  WriteFile(path, c.file);

  // The tag reader works on the file on its own, before and apart from the decoder.
  EXPECT_EQ(engine::riff::ReadWaveFormatTag(path), c.detectedTag);

  // Cleared so that the report lines checked below come only from this Open.
  engine::ConversionReport::Clear();
  CWAVDecoder decoder;
  const int opened = decoder.Open(path.c_str());
  // A failed Open must return -1, leave the decoder closed and add exactly one line naming the
  // path.
  if (!c.opens) {
    EXPECT_EQ(opened, -1);
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(ReportLinesUtf8(), std::vector<std::string>{"Error opening " + path});
    return;
  }
  ASSERT_EQ(opened, 0);
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
  const PcmFormat* format = decoder.DoGetFormat();
  if (c.record) {
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(RecordOf(format), *c.record);
  } else {
    EXPECT_EQ(format, nullptr);
  }
  // The WAV decoder hands out no tag data in any case.
  EXPECT_EQ(decoder.DoGetTagData(), nullptr);

  // Odd small reads, then large ones: bytes arrive unchanged and in order.
  Bytes got;
  uint8_t buffer[1 << 16];
  uint32_t capacity = 7;
  // The guard bounds the loop, so a decoder that never returns 0 fails the test instead of hanging
  // it.
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t n = decoder.DoRead(buffer, capacity);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    ASSERT_LE(static_cast<uint32_t>(n), capacity);
    got.insert(got.end(), buffer, buffer + n);
    // Seven-byte reads split the 4-byte frames until 100 bytes have arrived; after that the whole
    // 64 KiB buffer is used.
    capacity = got.size() < 100 ? 7 : sizeof buffer;
  }
  EXPECT_EQ(got, c.data);
  EXPECT_EQ(decoder.Progress(), 100);
  EXPECT_EQ(decoder.DoRead(buffer, sizeof buffer), 0);
  EXPECT_EQ(decoder.Close(), 0);
  // Close resets Progress to 0.
  EXPECT_EQ(decoder.Progress(), 0);
}

// Each instance is named after its case, so names must be unique and contain only characters valid
// in test names.
INSTANTIATE_TEST_SUITE_P(Wav, WavReaderCases, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& p) { return p.param.name; });

// Progress is measured against the 1000-byte data chunk, not the file: each 250-byte read adds 25,
// and the 5000-byte LIST is ignored.
TEST(WavReader, ProgressFollowsTheDataChunk) {
  const auto path = (ScratchDir() / "p.wav").string();
  WriteFile(path, RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", Pattern(1000))
                      .Chunk("LIST", Pattern(5000)).Build());
  CWAVDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), 0);
  uint8_t buffer[250];
  const int32_t expected[] = {25, 50, 75, 100};
  for (int32_t percent : expected) {
    ASSERT_EQ(decoder.DoRead(buffer, sizeof buffer), 250);
    EXPECT_EQ(decoder.Progress(), percent);
  }
  EXPECT_EQ(decoder.DoRead(buffer, sizeof buffer), 0);
}

// After Open the file is cut to 100 bytes: the next read returns the 56 bytes past the 44-byte
// header, and the read after that reports -1 rather than 0.
TEST(WavReader, FileThatShrinksWhileReadIsAReadError) {
  const auto path = (ScratchDir() / "shrink.wav").string();
  WriteFile(path, RiffBuilder().Chunk("fmt ", kFmt16).Chunk("data", Pattern(8000)).Build());
  CWAVDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), 0);
  std::filesystem::resize_file(path, 100);
  uint8_t buffer[4096];
  EXPECT_EQ(decoder.DoRead(buffer, sizeof buffer), 100 - 44);
  EXPECT_EQ(decoder.DoRead(buffer, sizeof buffer), -1);
}

// A missing path, a folder and a named pipe must each fail Open with one report line and give no
// tag.
TEST(WavReader, MissingFileAndFolderAndFifoDoNotOpen) {
  const auto dir = ScratchDir();
  const auto fifo = (dir / "pipe.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {(dir / "missing.wav").string(), dir.string(), fifo}) {
    engine::ConversionReport::Clear();
    CWAVDecoder decoder;
    EXPECT_EQ(decoder.Open(p.c_str()), -1) << p;
    EXPECT_EQ(ReportLinesUtf8(), std::vector<std::string>{"Error opening " + p});
    EXPECT_EQ(engine::riff::ReadWaveFormatTag(p), std::nullopt) << p;
  }
}

}  // namespace
}  // namespace velmo::wavtest
