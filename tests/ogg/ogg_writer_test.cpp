// The Ogg Vorbis writer component: quality and managed bit rates as read back from the files,
// comments in the order given, any PCM layout, and output that ogginfo finds clean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "../flac/flac_test_support.h"
#include "ogg_test_support.h"

namespace velmo::oggtest {
namespace {

using flactest::ScratchDir;

// Widens byte by byte, one UTF-16 unit per char.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// When ogginfo is not installed the check is skipped rather than failed; otherwise the tool's
// output is shown on failure.
void ExpectClean(const std::string& path) {
  const OgginfoResult info = Ogginfo(path);
  if (info.ran) {
    EXPECT_TRUE(info.clean) << info.output;
  }
}

// One preset: a VBR quality and the channel count and sample rate it is encoded at.
struct QualityCase {
  float quality;
  unsigned channels;
  uint32_t rate;
};

class OggWriterQuality : public ::testing::TestWithParam<QualityCase> {};

// Half a second (rate / 2 frames) is encoded, so 44100 Hz gives 22050 frames. The nominal rate in
// the file must equal the one libvorbisenc computes on its own for the same quality.
TEST_P(OggWriterQuality, NominalBitrateIsTheQualitysOwn) {
  const QualityCase& c = GetParam();
  const std::string path = ScratchDir("quality") + "/q.ogg";
  // Mono cases use only the first amplitude, 9000.
  const auto pcm = SinePcm16(c.channels, c.rate, c.rate / 2, {9000, 7000});
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(static_cast<uint16_t>(c.channels), c.rate, 16), c.quality, 0, pcm),
            com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.channels, static_cast<int>(c.channels));
  EXPECT_EQ(v.rate, static_cast<long>(c.rate));
  EXPECT_EQ(v.bitrateNominal, NominalBitrateOfQuality(static_cast<int>(c.channels), c.rate, c.quality));
  // Quality-based: no hard limits.
  EXPECT_LE(v.bitrateUpper, 0);
  EXPECT_LE(v.bitrateLower, 0);
  // The frame count read back must match exactly, with nothing padded or trimmed.
  EXPECT_EQ(v.totalFrames, static_cast<int64_t>(c.rate / 2));
  ExpectClean(path);
}

// Qualities 0, 0.5 and 0.8 over stereo at 44.1 kHz and mono at lower rates.
INSTANTIATE_TEST_SUITE_P(Presets, OggWriterQuality,
                         ::testing::Values(QualityCase{0.0f, 2, 44100}, QualityCase{0.5f, 2, 44100},
                                           QualityCase{0.8f, 2, 44100}, QualityCase{0.5f, 1, 22050},
                                           QualityCase{0.8f, 1, 8000}));

// A constant bit rate in kbps and the layout it is requested for.
struct BitrateCase {
  uint32_t kbps;
  unsigned channels;
  uint32_t rate;
  bool exact;  // false: beyond what libvorbisenc reaches for the layout
};

class OggWriterBitrate : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(OggWriterBitrate, ManagedBitrateIsReadBack) {
  const BitrateCase& c = GetParam();
  const std::string path = ScratchDir("bitrate") + "/b.ogg";
  // One second of audio, so totalFrames must equal the rate.
  const auto pcm = SinePcm16(c.channels, c.rate, c.rate, {9000, 7000});
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(static_cast<uint16_t>(c.channels), c.rate, 16), 0, c.kbps, pcm),
            com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.totalFrames, static_cast<int64_t>(c.rate));
  if (c.exact) {
    // kbps is multiplied by 1000, so 192 kbps must read back as 192000 bits per second.
    EXPECT_EQ(v.bitrateNominal, static_cast<long>(c.kbps) * 1000);
  } else {
    // The nearest bit rate the library has a setup for.
    EXPECT_GT(v.bitrateNominal, 0);
    EXPECT_LT(v.bitrateNominal, static_cast<long>(c.kbps) * 1000);
    // The rate the writer settled on must be reachable itself, while the rate 1000 bits per second
    // above it must not be.
    EXPECT_TRUE(ManagedBitrateReachable(static_cast<int>(c.channels), c.rate, v.bitrateNominal));
    EXPECT_FALSE(ManagedBitrateReachable(static_cast<int>(c.channels), c.rate, v.bitrateNominal + 1000));
  }
  // Constant: the upper and lower limits are the nominal rate.
  EXPECT_EQ(v.bitrateUpper, v.bitrateNominal);
  EXPECT_EQ(v.bitrateLower, v.bitrateNominal);
  ExpectClean(path);
}

// Only the mono 22050 Hz and 8000 Hz layouts are marked beyond reach at 350 kbps.
INSTANTIATE_TEST_SUITE_P(Custom, OggWriterBitrate,
                         ::testing::Values(BitrateCase{112, 2, 44100, true}, BitrateCase{192, 2, 44100, true},
                                           BitrateCase{350, 2, 44100, true}, BitrateCase{350, 2, 48000, true},
                                           BitrateCase{350, 1, 22050, false}, BitrateCase{350, 1, 8000, false}));

TEST(OggWriter, CommentsComeInTheOrderGivenBeforeTheAudio) {
  const std::string path = ScratchDir("comments") + "/c.ogg";
  const auto pcm = SinePcm16(2, 44100, 4410, {5000, 5000});
  // Names and values go in as UTF-16 with non-ASCII text and must be stored as UTF-8 "name=value"
  // strings in the order passed.
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(2, 44100, 16), 0.5f, 0, pcm,
                     {{u"title", u"Žluťoučký kůň"}, {u"artist", u"父父"}, {u"encoder", u"x 1.0"}}),
            com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.comments, (std::vector<std::string>{"title=Žluťoučký kůň", "artist=父父", "encoder=x 1.0"}));
  ExpectClean(path);

  // A name Vorbis comments cannot carry is refused; nothing can be added after the audio began.
  auto writer = NewWriter();
  ASSERT_TRUE(writer.object);
  const std::string second = ScratchDir("comments2") + "/d.ogg";
  ASSERT_EQ(writer->Open(Wide(second).c_str()), com::S_OK);
  const auto f = engine::MakePcmFormat(2, 44100, 16);
  ASSERT_EQ(writer->SetFormatVbr(&f, 0.5f), com::S_OK);
  // A name containing '=' and an empty name are refused with E_INVALIDARG while the writer still
  // takes comments.
  EXPECT_EQ(writer->SetAttribute(u"a=b", u"x"), com::E_INVALIDARG);
  EXPECT_EQ(writer->SetAttribute(u"", u"x"), com::E_INVALIDARG);
  ASSERT_EQ(writer->Write(pcm.data(), static_cast<uint32_t>(pcm.size()), 0), com::S_OK);
  // Once audio has been written any SetAttribute fails, and this file ends up with no comments at
  // all.
  EXPECT_TRUE(com::FAILED(writer->SetAttribute(u"late", u"x")));
  EXPECT_EQ(writer->Close(), com::S_OK);
  EXPECT_TRUE(ReadWithVorbisFile(second).comments.empty());
  ExpectClean(second);
}

struct LayoutCase {
  uint16_t bits, channels;
  uint32_t rate;
};

class OggWriterLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OggWriterLayouts, EveryIntegerLayoutEncodesInOddChunks) {
  const LayoutCase& c = GetParam();
  const std::string path = ScratchDir("layouts") + "/l.ogg";
  // A third of a second plus 17 frames, e.g. 44100 / 3 + 17 = 14717, so the length is not round.
  const size_t frames = c.rate / 3 + 17;
  // 4099 is prime, so the 4099-byte chunks below split frames for every layout here except 8-bit
  // mono, whose frame is one byte.
  const auto pcm = flactest::MakePcm(c.bits, c.channels, frames, 7);
  // Chunks that split sample frames.
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(c.channels, c.rate, c.bits), 0.5f, 0, pcm, {}, 4099), com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.channels, c.channels);
  // Every frame, including the odd tail, must come back.
  EXPECT_EQ(v.totalFrames, static_cast<int64_t>(frames));
  ExpectClean(path);
}

// Layouts run from 8 to 32 bits, from mono to six channels, and from 11025 to 96000 Hz.
INSTANTIATE_TEST_SUITE_P(All, OggWriterLayouts,
                         ::testing::Values(LayoutCase{8, 1, 11025}, LayoutCase{16, 2, 44100}, LayoutCase{24, 2, 96000},
                                           LayoutCase{32, 1, 48000}, LayoutCase{16, 6, 48000}));

TEST(OggWriter, SurroundChannelsAreStoredInVorbisOrder) {
  // Wave 5.1 is FL FR FC LFE BL BR; Vorbis stores FL FC FR BL BR LFE.
  const std::string path = ScratchDir("order") + "/s.ogg";
  // Levels 1.6 times apart, so that a channel in another place cannot pass for this one (the
  // coding of the LFE channel moves its level by up to a quarter).
  const std::vector<double> amplitudes{1000, 1600, 2560, 4096, 6554, 10486};
  // Low tones: the LFE channel keeps only those.
  const auto pcm = SinePcm16(6, 48000, 48000, amplitudes, 15.0);
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(6, 48000, 16), 0.8f, 0, pcm), com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  // The decoded samples are copied into bytes so that ChannelRms can measure them the same way as
  // the source.
  std::vector<uint8_t> bytes(v.samples.size() * 2);
  std::memcpy(bytes.data(), v.samples.data(), bytes.size());
  // waveOfVorbis[vc] is the Wave channel that Vorbis channel vc must hold: Vorbis 1 (FC) comes
  // from Wave 2, and Vorbis 5 (LFE) from Wave 3.
  const unsigned waveOfVorbis[6] = {0, 2, 1, 4, 5, 3};
  for (unsigned vc = 0; vc < 6; ++vc) {
    const double want = ChannelRms(pcm, 6, waveOfVorbis[vc]);
    // A ±30% band excludes a neighbour 1.6 times off: a target of 2560 accepts 1792 to 3328, which
    // leaves out both 1600 and 4096.
    EXPECT_NEAR(ChannelRms(bytes, 6, vc), want, want * 0.3) << "Vorbis channel " << vc;
  }
}

TEST(OggWriter, EmptyAudioMakesAValidFile) {
  const std::string path = ScratchDir("empty") + "/e.ogg";
  // No PCM at all but one comment, so the writer must still produce headers.
  ASSERT_EQ(WriteOgg(path, engine::MakePcmFormat(2, 44100, 16), 0.5f, 0, {}, {{u"title", u"t"}}), com::S_OK);
  const VorbisFile v = ReadWithVorbisFile(path);
  EXPECT_TRUE(v.ok);
  // Zero frames, and libvorbisfile must still open the file and read it to its end.
  EXPECT_EQ(v.totalFrames, 0);
  ExpectClean(path);
}

TEST(OggWriter, RefusedFormatsAndMisuse) {
  const std::string dir = ScratchDir("refused");
  struct Bad {
    engine::PcmFormat format;
    const char* why;
  };
  engine::PcmFormat floatFormat = engine::MakePcmFormat(2, 44100, 32);
  // A 32-bit format relabelled as IEEE float.
  floatFormat.formatTag = engine::kWaveFormatIeeeFloat;
  engine::PcmFormat badAlign = engine::MakePcmFormat(2, 44100, 16);
  // Stereo 16-bit needs 4 bytes per frame, so 3 does not match.
  badAlign.blockAlign = 3;
  for (const Bad& b : {Bad{floatFormat, "float"}, Bad{badAlign, "block align"},
                       Bad{engine::MakePcmFormat(0, 44100, 16), "no channels"},
                       Bad{engine::MakePcmFormat(2, 0, 16), "no rate"},
                       Bad{engine::MakePcmFormat(2, 44100, 0), "no bits"}}) {
    SCOPED_TRACE(b.why);
    auto writer = NewWriter();
    ASSERT_TRUE(writer.object);
    const std::string path = dir + "/" + b.why + ".ogg";
    ASSERT_EQ(writer->Open(Wide(path).c_str()), com::S_OK);
    EXPECT_TRUE(com::FAILED(writer->SetFormatVbr(&b.format, 0.5f)));
    EXPECT_TRUE(com::FAILED(writer->SetFormatCbr(&b.format, 128)));
    // With no format accepted, both writing and closing must fail.
    EXPECT_TRUE(com::FAILED(writer->Write("ab", 2, 0)));
    // Never started: the file is not complete.
    EXPECT_TRUE(com::FAILED(writer->Close()));
  }
  auto writer = NewWriter();
  ASSERT_TRUE(writer.object);
  const auto f = engine::MakePcmFormat(2, 44100, 16);
  // Setting a format before Open fails.
  EXPECT_TRUE(com::FAILED(writer->SetFormatVbr(&f, 0.5f))) << "not open";
  ASSERT_EQ(writer->Open(Wide(dir + "/q.ogg").c_str()), com::S_OK);
  // Qualities of 1.5 and NaN are refused.
  EXPECT_TRUE(com::FAILED(writer->SetFormatVbr(&f, 1.5f)));
  EXPECT_TRUE(com::FAILED(writer->SetFormatVbr(&f, std::nanf(""))));
  // The same writer is reused for the Open calls below after this Close.
  writer->Close();
  // An existing file is not replaced, and a missing folder fails.
  flactest::WriteFileBytes(dir + "/exists.ogg", {1, 2, 3});
  EXPECT_TRUE(com::FAILED(writer->Open(Wide(dir + "/exists.ogg").c_str())));
  // Still 3 bytes: the failed Open leaves the existing file as it was.
  EXPECT_EQ(flactest::ReadFileBytes(dir + "/exists.ogg").size(), 3u);
  EXPECT_TRUE(com::FAILED(writer->Open(Wide(dir + "/no/such/folder.ogg").c_str())));
  // A null path is refused too.
  EXPECT_TRUE(com::FAILED(writer->Open(nullptr)));
}

}  // namespace
}  // namespace velmo::oggtest
