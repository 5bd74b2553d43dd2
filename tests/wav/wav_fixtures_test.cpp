// WAV files written by other programs go through the WAV decoder and encoder: the target's
// "data" chunk holds exactly the source's samples. Also a generated signal round trip.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "engine/core/engine_state.h"
#include "engine/decoders/decoder.h"
#include "engine/decoders/riff_reader.h"
#include "engine/encoders/encoder.h"
#include "wav_test_util.h"

namespace velmo::wavtest {
namespace {

namespace fs = std::filesystem;

struct FixtureCase {
  std::string file;
  // Facts of the source read off its bytes: where its samples are and how many.
  size_t dataOffset;
  size_t dataSize;
  // The record the target must carry.
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint16_t blockAlign;
  std::optional<uint16_t> detected;
};

const FixtureCase kFixtures[] = {
    {"wav_u8_16k_stereo.wav", 44, 64000, 1, 2, 16000, 8, 2, 1},
    {"wav_s16_22k_mono_list_id3.wav", 44, 14238, 1, 1, 22050, 16, 2, 1},
    {"wav_s24_48k_list_ixml.wav", 46, 79026, 1, 2, 48000, 24, 6, 1},
    {"wav_s24_192k_extensible.wav", 68, 12, 1, 1, 192000, 24, 3, 1},
    {"wav_f64_fact_peak.wav", 88, 68496, 3, 2, 44100, 64, 16, 3},
    {"wav_alaw_44k_stereo.wav", 92, 8820, 6, 2, 44100, 8, 2, 6},
    // Both sizes are all ones: the samples run to the end of the file.
    {"wav_datasize_ffffffff.wav", 78, 110592, 1, 2, 44100, 16, 4, 1},
};

// Decodes `source` and encodes it to `target` the way the job pumps a file.
void Convert(const std::string& source, const std::string& target, uint32_t blockSize) {
  auto dec = engine::CreateDecoder(kFormatWav);
  auto enc = engine::CreateEncoder(kFormatWav);
  ASSERT_TRUE(dec && enc);
  ASSERT_EQ(dec->Open(source.c_str()), 0);
  const engine::PcmFormat* format = dec->DoGetFormat();
  ASSERT_NE(format, nullptr);
  ASSERT_EQ(enc->Open(target.c_str()), 0);
  ASSERT_EQ(enc->DoSetFormat(format, 1), 0);
  EXPECT_EQ(enc->SetTagData(dec->DoGetTagData()), -1);
  std::vector<uint8_t> buffer(blockSize);
  for (;;) {
    const int32_t n = dec->DoRead(buffer.data(), blockSize);
    ASSERT_GE(n, 0);
    ASSERT_NE(enc->DoWrite(buffer.data(), static_cast<uint32_t>(n)), -1);
    if (n == 0) break;
  }
  EXPECT_EQ(dec->Progress(), 100);
  EXPECT_EQ(enc->Close(), 0);
  EXPECT_EQ(dec->Close(), 0);
}

class WavFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(WavFixtures, DataChunkSurvivesByteForByte) {
  const FixtureCase& c = GetParam();
  const fs::path dir = ScratchDir();
  const fs::path source = dir / c.file;
  fs::copy_file(fs::path(VELMO_FIXTURES_DIR) / c.file, source);
  const Bytes src = ReadFile(source);
  ASSERT_GE(src.size(), c.dataOffset + c.dataSize);
  const Bytes samples(src.begin() + static_cast<long>(c.dataOffset),
                      src.begin() + static_cast<long>(c.dataOffset + c.dataSize));

  EXPECT_EQ(engine::riff::ReadWaveFormatTag(source.string()), c.detected);

  engine::ConversionReport::Clear();
  const fs::path target = dir / "out" / "converted.wav";
  for (uint32_t blockSize : {65536u, 4095u}) {
    SCOPED_TRACE(blockSize);
    fs::remove_all(dir / "out");
    Convert(source.string(), target.string(), blockSize);
    const Bytes out = ReadFile(target);
    // PCM wider than 16 bits (or of more than two channels) gets the 40-byte extensible
    // record, everything else the 18-byte record; then "data", the samples and a pad byte
    // when their count is odd.
    const bool extensible = c.tag == 1 && (c.channels > 2 || c.bits > 16);
    const size_t fmtBytes = extensible ? 40 : 18;
    const size_t dataAt = 20 + fmtBytes + 8;
    ASSERT_EQ(out.size(), dataAt + c.dataSize + (c.dataSize & 1));
    EXPECT_EQ(GetLe32(out, 4), out.size() - 8);
    EXPECT_EQ(GetLe32(out, 16), fmtBytes);
    EXPECT_EQ(GetLe16(out, 20), extensible ? 0xFFFEu : c.tag);
    EXPECT_EQ(GetLe16(out, 22), c.channels);
    EXPECT_EQ(GetLe32(out, 24), c.rate);
    EXPECT_EQ(GetLe32(out, 28), static_cast<uint32_t>(c.blockAlign) * c.rate);
    EXPECT_EQ(GetLe16(out, 32), c.blockAlign);
    EXPECT_EQ(GetLe16(out, 34), c.bits);
    EXPECT_EQ(GetLe16(out, 36), extensible ? 22u : 0u);
    EXPECT_EQ(GetLe32(out, dataAt - 4), c.dataSize);
    EXPECT_TRUE(Bytes(out.begin() + static_cast<long>(dataAt),
                      out.begin() + static_cast<long>(dataAt + c.dataSize)) == samples);
    // The target reads back as the same samples.
    EXPECT_EQ(engine::riff::ReadWaveFormatTag(target.string()), c.detected);
  }
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
  EXPECT_EQ(ReadFile(source), src);  // the source is untouched
}

INSTANTIATE_TEST_SUITE_P(Wav, WavFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& p) {
                           std::string n = p.param.file.substr(0, p.param.file.size() - 4);
                           return n;
                         });

TEST(WavFixtures, BrokenChunkFileIsNotOpened) {
  const fs::path dir = ScratchDir();
  const fs::path source = dir / "broken_invalid_chunk.wav";
  fs::copy_file(fs::path(VELMO_FIXTURES_DIR) / "broken_invalid_chunk.wav", source);
  EXPECT_EQ(engine::riff::ReadWaveFormatTag(source.string()), std::nullopt);
  engine::ConversionReport::Clear();
  auto dec = engine::CreateDecoder(kFormatWav);
  EXPECT_EQ(dec->Open(source.c_str()), -1);
  EXPECT_EQ(ReportLinesUtf8(), std::vector<std::string>{"Error opening " + source.string()});
}

// The unknown-size fixture with a block align of 65535 instead of 4: such a header cannot be
// converted faithfully (the cut to whole blocks would keep 65,535 bytes), so the decoder hands
// out no format and the file is reported instead of copied.
TEST(WavFixtures, InconsistentBlockAlignIsRefused) {
  const fs::path dir = ScratchDir();
  const fs::path source = dir / "lying_block_align.wav";
  Bytes bytes = ReadFile(fs::path(VELMO_FIXTURES_DIR) / "wav_datasize_ffffffff.wav");
  ASSERT_EQ(GetLe16(bytes, 32), 4u);
  bytes[32] = 0xFF;
  bytes[33] = 0xFF;
  WriteFile(source, bytes);
  auto dec = engine::CreateDecoder(kFormatWav);
  ASSERT_EQ(dec->Open(source.c_str()), 0);
  EXPECT_EQ(dec->DoGetFormat(), nullptr);
}

TEST(WavRoundTrip, GeneratedSignalSurvivesEncodeAndDecode) {
  const fs::path dir = ScratchDir();
  std::mt19937 rng(12345);
  struct Shape {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    size_t frames;
  };
  for (const Shape& s : {Shape{2, 44100, 16, 44100}, Shape{1, 8000, 8, 1001},
                         Shape{6, 96000, 24, 4097}, Shape{2, 48000, 32, 3}}) {
    const engine::PcmFormat format = engine::MakePcmFormat(s.channels, s.rate, s.bits);
    Bytes signal(s.frames * format.blockAlign);
    for (auto& b : signal) b = static_cast<uint8_t>(rng());
    const auto first = (dir / "first.wav").string();
    const auto second = (dir / "second.wav").string();
    fs::remove(first);
    fs::remove(second);
    {
      auto enc = engine::CreateEncoder(kFormatWav);
      ASSERT_EQ(enc->Open(first.c_str()), 0);
      ASSERT_EQ(enc->DoSetFormat(&format, 0), 0);
      ASSERT_NE(enc->DoWrite(signal.data(), static_cast<uint32_t>(signal.size())), -1);
      ASSERT_EQ(enc->DoWrite(signal.data(), 0), 0);
      ASSERT_EQ(enc->Close(), 0);
    }
    Convert(first, second, 65536);
    EXPECT_EQ(ReadFile(first), ReadFile(second));
    const Bytes out = ReadFile(second);
    // The samples follow the 18-byte record, or the 40-byte extensible one for PCM wider than
    // 16 bits or of more than two channels.
    const long dataAt = s.channels > 2 || s.bits > 16 ? 68 : 46;
    ASSERT_GE(out.size(), dataAt + signal.size());
    EXPECT_TRUE(Bytes(out.begin() + dataAt, out.begin() + dataAt + static_cast<long>(signal.size())) ==
                signal);
  }
}

}  // namespace
}  // namespace velmo::wavtest
