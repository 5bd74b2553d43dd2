#include "engine/decoders/flac_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "flac_test_support.h"

namespace velmo::engine {
namespace {

using flactest::FixturePath;
using flactest::ReadAll;

// Runs `body` on its own thread and fails (without waiting forever) if it does not finish in a
// very generous time: the guard catches hangs, it does not measure speed.
template <class F>
void MustFinish(F body) {
  auto done = std::async(std::launch::async, body);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "hung";
  done.get();
}

struct FixtureCase {
  const char* file;
  const char* md5;
  uint64_t frames;
};

class FlacFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FlacFixture, DecodesToThePublishedPcm) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(FixturePath(GetParam().file).c_str()), 0);
  const PcmFormat* f = d.DoGetFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->formatTag, 1);
  EXPECT_EQ(f->channels, 2);
  EXPECT_EQ(f->samplesPerSec, 44100u);
  EXPECT_EQ(f->bitsPerSample, 16);
  EXPECT_EQ(f->blockAlign, 4);
  EXPECT_EQ(f->avgBytesPerSec, 176400u);
  EXPECT_EQ(f->extraSize, 0);
  // An odd capacity: reads still come in whole frames.
  const auto r = ReadAll(d, 65535);
  EXPECT_EQ(r.lastRead, 0);
  EXPECT_EQ(r.pcm.size(), GetParam().frames * 4);
  EXPECT_EQ(flactest::Md5Hex(r.pcm), GetParam().md5);
  EXPECT_TRUE(r.progressMonotonic);
  EXPECT_EQ(r.lastProgress, 100);
  EXPECT_EQ(d.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FlacFixture,
    ::testing::Values(
        FixtureCase{"flac_sine_notags.flac", "cfe3d9dabadeab2cbf2ca235274b7f76", 156556},
        FixtureCase{"flac_silence_tags_picture.flac", "6291dbd8dcb7dc480132e4c4ba154a17", 162496},
        FixtureCase{"flac_unicode_tags_pictures.flac", "08b1d90273baa536bde4ccce3d66ef90",
                    228272}));

TEST(FlacDecoderTags, RepeatedLowerCaseKeysAndPicturesAroundThem) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(FixturePath("flac_silence_tags_picture.flac").c_str()), 0);
  const tags::TagRecord* t = d.DoGetTagData();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->album, "Quod Libet Test Data");
  EXPECT_EQ(t->artist, "jzig");  // the later of two artist comments
  EXPECT_EQ(t->genre, "Silence");
  EXPECT_EQ(t->track, "02/10");
  EXPECT_EQ(t->year, "2004");
  EXPECT_EQ(t->title, "Silence");
  EXPECT_TRUE(t->comment.empty());
  d.Close();
  EXPECT_EQ(d.DoGetTagData()->title, "Silence");  // still readable after Close
}

TEST(FlacDecoderTags, UnicodeValuesKeepTheirBytes) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(FixturePath("flac_unicode_tags_pictures.flac").c_str()), 0);
  const tags::TagRecord* t = d.DoGetTagData();
  EXPECT_EQ(t->title, "aa\xE7\x88\xB6" "bb");
  EXPECT_EQ(t->artist, "\xD6\x8E" "FATHER\xD6\x8E");
  EXPECT_EQ(t->album, "Papa\xD6\x8Drules");
  EXPECT_EQ(t->comment, "\xE7\x88\xB6\xE7\x88\xB6!");
  EXPECT_EQ(t->genre, "House");
  EXPECT_EQ(t->year, "1997-06-20");
  EXPECT_EQ(t->track, "01");
  EXPECT_TRUE(t->url.empty());
}

TEST(FlacDecoderTags, VendorOnlyBlockGivesAnEmptyRecord) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(FixturePath("flac_sine_notags.flac").c_str()), 0);
  ASSERT_NE(d.DoGetTagData(), nullptr);
  EXPECT_TRUE(d.DoGetTagData()->Empty());
}

// STREAMINFO may leave the length open (0 samples): progress stays 0 and decoding goes on to
// the end of the stream.
TEST(FlacDecoderProgress, UnknownLengthReadsToTheEndAtZeroPercent) {
  auto b = flactest::ReadFileBytes(FixturePath("flac_sine_notags.flac"));
  const size_t body = 8;
  b[body + 13] &= 0xF0;
  for (size_t i = 14; i < 18; ++i) b[body + i] = 0;
  const std::string path = flactest::ScratchDir("nolength") + "/n.flac";
  flactest::WriteFileBytes(path, b);
  CFLACDecoder d;
  ASSERT_EQ(d.Open(path.c_str()), 0);
  const auto r = ReadAll(d);
  EXPECT_EQ(r.lastRead, 0);
  EXPECT_EQ(r.lastProgress, 0);
  EXPECT_EQ(flactest::Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
}

TEST(FlacDecoderFactory, FormatSixMakesAFlacDecoder) {
  auto d = CreateDecoder(kFormatFlac);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(dynamic_cast<CFLACDecoder*>(d.get()), nullptr);
  EXPECT_FALSE(d->IsOpen());
}

// A long generated stream (far more PCM than the pipe holds) for the closing tests.
std::string LongStream() {
  static const std::string path = [] {
    const std::string p = flactest::ScratchDir("long") + "/long.flac";
    const auto pcm = flactest::MakePcm(16, 2, 44100 * 40, 7);
    EXPECT_EQ(flactest::EncodePcm(p, MakePcmFormat(2, 44100, 16), 0, pcm, nullptr), 0);
    return p;
  }();
  return path;
}

TEST(FlacDecoderClose, StopsADecodeThreadBlockedOnAFullPipe) {
  const std::string path = LongStream();
  MustFinish([&] {
    for (int reads : {0, 1, 5}) {
      CFLACDecoder d;
      ASSERT_EQ(d.Open(path.c_str()), 0);
      std::vector<uint8_t> buf(4096);
      for (int i = 0; i < reads; ++i) ASSERT_EQ(d.DoRead(buf.data(), 4096), 4096);
      // Give the thread time to fill the pipe and block in its write.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(d.Close(), 0);
    }
    // Destroying an open decoder closes it too.
    for (int i = 0; i < 20; ++i) {
      auto d = CreateDecoder(kFormatFlac);
      ASSERT_EQ(d->Open(path.c_str()), 0);
    }
  });
}

TEST(FlacDecoderClose, ReopeningAnOpenDecoderStartsAfresh) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(LongStream().c_str()), 0);
  std::vector<uint8_t> buf(4096);
  ASSERT_GT(d.DoRead(buf.data(), 4096), 0);
  ASSERT_EQ(d.Open(FixturePath("flac_sine_notags.flac").c_str()), 0);
  EXPECT_EQ(d.Progress(), 0);
  const auto r = ReadAll(d);
  EXPECT_EQ(flactest::Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
}

// Damaged, truncated and foreign inputs: the open fails with one report line, or reading ends
// with -1. Nothing hangs, nothing crashes, nothing passes as a clean decode.
struct BadInput {
  const char* name;
  std::vector<uint8_t> (*make)();
  bool openMayWork;
  bool exactDecodeMayWork = false;  // fields the decoder may ignore: then the PCM must be exact
};

std::vector<uint8_t> Fixture() { return flactest::ReadFileBytes(FixturePath("flac_sine_notags.flac")); }
std::vector<uint8_t> Empty() { return {}; }
std::vector<uint8_t> MagicOnly() { return {'f', 'L', 'a', 'C'}; }
std::vector<uint8_t> WavBytes() { return flactest::ReadFileBytes(FixturePath("wav_u8_16k_stereo.wav")); }
std::vector<uint8_t> Mp3Bytes() { return flactest::ReadFileBytes(FixturePath("mp3_id3v23_id3v11.mp3")); }
// Bytes after the last frame, as found in the wild: every sample STREAMINFO promises is there,
// so the file decodes exactly and without error.
TEST(FlacTrailingBytes, AfterEveryPromisedSampleAreNoError) {
  std::vector<uint8_t> id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  std::vector<uint8_t> frameLike;  // junk holding FLAC frame syncs
  for (int i = 0; i < 3000; ++i) frameLike.push_back(i % 7 == 0 ? 0xFF : uint8_t(0xF8 + i % 2));
  std::vector<uint8_t> zeros(70000, 0);  // more than one read of the library
  const std::pair<const char*, std::vector<uint8_t>> tails[] = {
      {"id3v1", id3v1}, {"frame_like_junk", frameLike}, {"zeros", zeros}};
  for (const auto& [name, tail] : tails) {
    SCOPED_TRACE(name);
    auto bytes = flactest::ReadFileBytes(FixturePath("flac_sine_notags.flac"));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string path = flactest::ScratchDir("tail") + "/" + name + ".flac";
    flactest::WriteFileBytes(path, bytes);
    MustFinish([&] {
      CFLACDecoder d;
      ASSERT_EQ(d.Open(path.c_str()), 0);
      const auto r = ReadAll(d);
      EXPECT_EQ(r.lastRead, 0);
      EXPECT_EQ(flactest::Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
      EXPECT_EQ(r.lastProgress, 100);
    });
  }
  // A stream cut short stays a read error even with bytes after the cut.
  auto cut = flactest::ReadFileBytes(FixturePath("flac_sine_notags.flac"));
  cut.resize(cut.size() / 2);
  cut.insert(cut.end(), id3v1.begin(), id3v1.end());
  const std::string path = flactest::ScratchDir("tail") + "/cut_then_tag.flac";
  flactest::WriteFileBytes(path, cut);
  MustFinish([&] {
    CFLACDecoder d;
    ASSERT_EQ(d.Open(path.c_str()), 0);
    EXPECT_EQ(ReadAll(d).lastRead, -1);
  });
}

std::vector<uint8_t> TruncatedInMetadata() {
  auto b = Fixture();
  b.resize(30);
  return b;
}
std::vector<uint8_t> TruncatedInAudio() {
  auto b = Fixture();
  b.resize(b.size() / 2);
  return b;
}
std::vector<uint8_t> CorruptAudio() {
  auto b = Fixture();
  for (size_t i = b.size() / 3; i < b.size() / 3 + 64; ++i) b[i] ^= 0x5A;
  return b;
}
// STREAMINFO (right after "fLaC" and the 4-byte block header) with patched fields.
std::vector<uint8_t> HugeTotalSamples() {
  auto b = Fixture();
  // total samples: low 4 bits of byte 13 and bytes 14..17 of the STREAMINFO body.
  const size_t body = 8;
  b[body + 13] |= 0x0F;
  for (size_t i = 14; i < 18; ++i) b[body + i] = 0xFF;
  return b;
}
std::vector<uint8_t> ZeroSampleRate() {
  auto b = Fixture();
  const size_t body = 8;
  b[body + 10] = 0;
  b[body + 11] = 0;
  b[body + 12] &= 0x0F;
  return b;
}
std::vector<uint8_t> HugeBlockAndFrameSizes() {
  auto b = Fixture();
  const size_t body = 8;
  for (size_t i = 0; i < 10; ++i) b[body + i] = 0xFF;
  return b;
}
std::vector<uint8_t> MetadataLengthPastEnd() {
  auto b = Fixture();
  b[5] = 0xFF;  // STREAMINFO claims 16 MB
  b[6] = 0xFF;
  b[7] = 0xFF;
  return b;
}

class FlacBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(FlacBadInput, FailsCleanly) {
  const std::string path = flactest::ScratchDir("bad") + "/" + GetParam().name + ".flac";
  flactest::WriteFileBytes(path, GetParam().make());
  MustFinish([&] {
    ConversionReport::Clear();
    CFLACDecoder d;
    const int opened = d.Open(path.c_str());
    if (opened != 0) {
      EXPECT_EQ(opened, -1);
      ASSERT_EQ(ConversionReport::Count(), 1u);
      EXPECT_EQ(ConversionReport::Lines()[0], u"Error opening " + std::u16string(path.begin(), path.end()));
      return;
    }
    EXPECT_TRUE(GetParam().openMayWork) << "opened unexpectedly";
    const auto r = ReadAll(d);
    if (GetParam().exactDecodeMayWork && r.lastRead == 0) {
      EXPECT_EQ(flactest::Md5Hex(r.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
    } else {
      EXPECT_EQ(r.lastRead, -1);
    }
    d.Close();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FlacBadInput,
    ::testing::Values(BadInput{"empty", Empty, false}, BadInput{"magic_only", MagicOnly, false},
                      BadInput{"wav_named_flac", WavBytes, false},
                      BadInput{"mp3_named_flac", Mp3Bytes, false},
                      BadInput{"cut_in_metadata", TruncatedInMetadata, false},
                      BadInput{"cut_in_audio", TruncatedInAudio, true},
                      BadInput{"corrupt_audio", CorruptAudio, true},
                      BadInput{"huge_total_samples", HugeTotalSamples, true},
                      BadInput{"zero_sample_rate", ZeroSampleRate, false},
                      BadInput{"huge_block_sizes", HugeBlockAndFrameSizes, true},
                      BadInput{"metadata_past_end", MetadataLengthPastEnd, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FlacBadPath, MissingFilesFoldersAndFifosDoNotOpen) {
  const std::string dir = flactest::ScratchDir("paths");
  const std::string fifo = dir + "/pipe.flac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MustFinish([&] {
    for (const std::string& p : {dir + "/missing.flac", dir, fifo}) {
      CFLACDecoder d;
      EXPECT_EQ(d.Open(p.c_str()), -1) << p;
      EXPECT_FALSE(d.IsOpen());
    }
  });
}

TEST(FlacDecoderRead, ClosedDecoderAndZeroCapacity) {
  CFLACDecoder d;
  ASSERT_EQ(d.Open(FixturePath("flac_sine_notags.flac").c_str()), 0);
  uint8_t b[4];
  EXPECT_EQ(d.DoRead(b, 0), 0);  // nothing asked, nothing placed, no wait
  d.Close();
  EXPECT_EQ(d.DoRead(b, sizeof b), -1);
}

}  // namespace
}  // namespace velmo::engine
