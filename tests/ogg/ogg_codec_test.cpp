// The engine's Ogg Vorbis decoder and encoder over the components: the factories, the
// "Error opening" line for files that are Ogg but not Vorbis, the quality mapping as read back
// from the files, the comment order, and the ten tag fields through Ogg and back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../flac/flac_test_support.h"
#include "common/format_code.h"
#include "common/version.h"
#include "engine/core/engine_state.h"
#include "engine/decoders/ogg_decoder.h"
#include "engine/encoders/ogg_encoder.h"
#include "ogg_test_support.h"
#include "tests/common/codec_pump.h"

namespace velmo::oggtest {
namespace {

using engine::ConversionReport;
using flactest::EncodePcm;
using flactest::FixturePath;
using flactest::ScratchDir;

// Test-only inputs live under tests/ogg/data in the source tree, apart from the shared fixtures
// that FixturePath finds.
std::string TestData(const std::string& name) { return std::string(VELMO_SOURCE_DIR) + "/tests/ogg/data/" + name; }

// Encodes 16-bit PCM to Ogg through the engine with a 65536-byte buffer. `quality` is the engine's
// quality code: 0 to 2 pick presets, while larger values such as 112000 ask for a bit rate (see
// QualityCase).
int EncodeOgg(const std::string& path, const engine::PcmFormat& f, uint32_t quality, const std::vector<uint8_t>& pcm,
              const tags::TagRecord* tags) {
  return EncodePcm(path, f, quality, pcm, tags, 65536, kFormatOgg);
}

TEST(OggCodec, FactoriesMakeTheOggClasses) {
  auto decoder = engine::CreateDecoder(kFormatOgg);
  auto encoder = engine::CreateEncoder(kFormatOgg);
  // The dynamic_cast checks the concrete class behind each factory result, not just that something
  // was made.
  EXPECT_NE(dynamic_cast<engine::COGGDecoder*>(decoder.get()), nullptr);
  EXPECT_NE(dynamic_cast<engine::COGGEncoder*>(encoder.get()), nullptr);
}

// Two Ogg streams that hold Opus and FLAC, an empty file and a missing file all fail Open with -1.
// Each leaves the decoder closed at progress 0 and adds exactly one report line of the form "Error
// opening <path>".
TEST(OggCodec, FilesThatAreNotOggVorbisGetOneErrorOpeningLine) {
  const std::string dir = ScratchDir("foreign");
  flactest::WriteFileBytes(dir + "/empty.ogg", {});
  for (const std::string& path : {TestData("opus_in_ogg.ogg"), TestData("flac_in_ogg.ogg"), dir + "/empty.ogg",
                                  dir + "/missing.ogg"}) {
    SCOPED_TRACE(path);
    // The report is cleared before each path, so the count of one belongs to this Open alone.
    ConversionReport::Clear();
    engine::COGGDecoder decoder;
    EXPECT_EQ(decoder.Open(path.c_str()), -1);
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(decoder.Progress(), 0);
    ASSERT_EQ(ConversionReport::Count(), 1u);
    // The expected line widens each path byte to one char16_t, which matches the path as written
    // for the ASCII paths used here.
    EXPECT_EQ(ConversionReport::Lines()[0], u"Error opening " + std::u16string(path.begin(), path.end()));
  }
}

TEST(OggCodec, DecoderReadsFixtureTagsAndLength) {
  engine::COGGDecoder decoder;
  ASSERT_EQ(decoder.Open(FixturePath("vorbis_22k_unicode_pictures.ogg").c_str()), 0);
  // The format and tag record are only available after a successful Open.
  const engine::PcmFormat* f = decoder.DoGetFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->samplesPerSec, 22050u);
  tags::TagRecord* t = decoder.DoGetTagData();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, "aa父bb");
  EXPECT_EQ(t->artist, "֎FATHER֎");
  EXPECT_EQ(t->album, "Papa֍rules");
  EXPECT_EQ(t->genre, "House");
  EXPECT_EQ(t->comment, "父父!");
  EXPECT_EQ(t->year, "1997-06-20");
  EXPECT_EQ(t->track, "01");
  EXPECT_EQ(t->url, "");
  EXPECT_EQ(t->copyright, "");
  // No "encoder" comment: the version literal.
  EXPECT_EQ(t->encoder, kVersionLiteral);
  const auto r = flactest::ReadAll(decoder);
  EXPECT_EQ(r.lastRead, 0);
  // 727709 frames × 4 bytes (stereo, 16-bit) = 2910836 bytes, the length given by the fixture's
  // granule position.
  EXPECT_EQ(r.pcm.size(), 727709u * 4);
  // lastRead 0 from the final read means the end was reached without error, with progress at 100.
  EXPECT_EQ(r.lastProgress, 100);
  EXPECT_EQ(decoder.Close(), 0);
  // The record outlives Close.
  EXPECT_EQ(t->title, "aa父bb");
}

// All ten fields of a non-Latin record are encoded at quality 1, and the file must carry them as
// Vorbis comments in a fixed order. year is written as date, track as tracknumber and url as
// location. Decoding must then give back every field unchanged.
TEST(OggCodec, TenTagFieldsCrossOggBothWays) {
  const tags::TagRecord in = testsupport::NonLatinTenTags();
  const std::string path = ScratchDir("tags") + "/t.ogg";
  const auto pcm = SinePcm16(2, 44100, 44100, {6000, 6000});
  ASSERT_EQ(EncodeOgg(path, engine::MakePcmFormat(2, 44100, 16), 1, pcm, &in), 0);

  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.comments, (std::vector<std::string>{
                            "title=" + in.title, "artist=" + in.artist, "album=" + in.album, "genre=" + in.genre,
                            "date=" + in.year, "tracknumber=" + in.track, "comment=" + in.comment,
                            "copyright=" + in.copyright, "location=" + in.url, "encoder=" + in.encoder}));

  engine::COGGDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), 0);
  ASSERT_NE(decoder.DoGetFormat(), nullptr);
  const tags::TagRecord* out = decoder.DoGetTagData();
  ASSERT_NE(out, nullptr);
  // The loop runs over kAllTagFields, so any field added to that list is covered without changing
  // this test.
  for (tags::TagField f : tags::kAllTagFields) {
    EXPECT_EQ(tags::detail::FieldOf(*out, f), tags::detail::FieldOf(in, f)) << tags::TagFieldName(f);
  }
}

// Only the title is set, so empty fields write no comment at all. The encoder comment is still
// written, holding the version literal even though in.encoder is empty.
TEST(OggCodec, OnlyTheFieldsPresentAndAlwaysTheEncoder) {
  tags::TagRecord in;
  in.title = "Only";
  const std::string path = ScratchDir("few") + "/f.ogg";
  // 2205 frames is 0.1 s of mono at 22050 Hz.
  ASSERT_EQ(EncodeOgg(path, engine::MakePcmFormat(1, 22050, 16), 0, SinePcm16(1, 22050, 2205, {5000}), &in), 0);
  EXPECT_EQ(ReadWithVorbisFile(path).comments,
            (std::vector<std::string>{"title=Only", std::string("encoder=") + kVersionLiteral}));
}

// One quality code and what the file must show for it: presets 0, 1 and 2 map to Vorbis qualities
// 0.0, 0.5 and 0.8, while a custom code such as 192000 maps to 192 kbps.
struct QualityCase {
  uint32_t quality;
  float vbr;      // the quality asked for a preset
  long cbrKbps;   // a custom value's bit rate, else 0
};

class OggEncoderQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(OggEncoderQuality, ReadBackFromTheFile) {
  const QualityCase& c = GetParam();
  const std::string path = ScratchDir("q") + "/q.ogg";
  ASSERT_EQ(EncodeOgg(path, engine::MakePcmFormat(2, 44100, 16), c.quality, SinePcm16(2, 44100, 22050, {7000, 7000}),
                      nullptr),
            0);
  const VorbisFile v = ReadWithVorbisFile(path);
  ASSERT_TRUE(v.ok);
  // For a preset, the nominal bit rate must be what NominalBitrateOfQuality gives for stereo 44100
  // Hz at that quality, and no upper limit may be set.
  if (c.cbrKbps == 0) {
    EXPECT_EQ(v.bitrateNominal, NominalBitrateOfQuality(2, 44100, c.vbr));
    EXPECT_LE(v.bitrateUpper, 0);
  } else {
    EXPECT_EQ(v.bitrateNominal, c.cbrKbps * 1000);
    EXPECT_EQ(v.bitrateUpper, c.cbrKbps * 1000);
    EXPECT_EQ(v.bitrateLower, c.cbrKbps * 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, OggEncoderQuality,
                         ::testing::Values(QualityCase{0, 0.0f, 0}, QualityCase{1, 0.5f, 0}, QualityCase{2, 0.8f, 0},
                                           QualityCase{112000, 0, 112}, QualityCase{192000, 0, 192},
                                           QualityCase{350000, 0, 350}));

// A 1 s stereo link followed by a 1 s mono link: Open succeeds, but reading ends with -1 after
// exactly the first link's 44100 × 4 bytes.
TEST(OggCodec, ALayoutChangeMidFileIsAReadFailure) {
  const std::string dir = ScratchDir("chain");
  ASSERT_EQ(EncodeOgg(dir + "/a.ogg", engine::MakePcmFormat(2, 44100, 16), 0, SinePcm16(2, 44100, 44100, {5000, 5000}),
                      nullptr),
            0);
  ASSERT_EQ(EncodeOgg(dir + "/b.ogg", engine::MakePcmFormat(1, 44100, 16), 0, SinePcm16(1, 44100, 44100, {5000}),
                      nullptr),
            0);
  auto bytes = flactest::ReadFileBytes(dir + "/a.ogg");
  const auto b = flactest::ReadFileBytes(dir + "/b.ogg");
  bytes.insert(bytes.end(), b.begin(), b.end());
  flactest::WriteFileBytes(dir + "/ab.ogg", bytes);
  engine::COGGDecoder decoder;
  ASSERT_EQ(decoder.Open((dir + "/ab.ogg").c_str()), 0);
  ASSERT_NE(decoder.DoGetFormat(), nullptr);
  const auto r = flactest::ReadAll(decoder);
  EXPECT_EQ(r.lastRead, -1);
  EXPECT_EQ(r.pcm.size(), 44100u * 4);
}

// 300 bytes are cut from the end of an encoded file. Both files read to lastRead 0 with some
// audio, and DoEndedShort is false before reading. After reading, DoEndedShort must be true only
// for the cut file.
TEST(OggCodec, AFileCutShortReadsToItsEndAndSaysSo) {
  const std::string dir = ScratchDir("cut");
  ASSERT_EQ(EncodeOgg(dir + "/whole.ogg", engine::MakePcmFormat(2, 44100, 16), 1,
                      SinePcm16(2, 44100, 44100, {5000, 5000}), nullptr),
            0);
  const auto whole = flactest::ReadFileBytes(dir + "/whole.ogg");
  flactest::WriteFileBytes(dir + "/cut.ogg", std::vector<uint8_t>(whole.begin(), whole.end() - 300));
  // Each path is paired with the DoEndedShort value expected after it has been read to the end.
  for (const auto& [path, cut] : {std::pair{dir + "/whole.ogg", false}, std::pair{dir + "/cut.ogg", true}}) {
    SCOPED_TRACE(path);
    engine::COGGDecoder decoder;
    ASSERT_EQ(decoder.Open(path.c_str()), 0);
    ASSERT_NE(decoder.DoGetFormat(), nullptr);
    EXPECT_FALSE(decoder.DoEndedShort());
    const auto r = flactest::ReadAll(decoder);
    EXPECT_EQ(r.lastRead, 0);
    EXPECT_GT(r.pcm.size(), 0u);
    EXPECT_EQ(decoder.DoEndedShort(), cut);
  }
}

// COM is initialised for each file and left as it was found: a thread that never initialised
// it is uninitialised again after every open and close, failed ones included.
TEST(OggCodec, ComIsUninitialisedAfterEachFile) {
  // CoInitialize returns S_OK only on a thread not yet initialised (S_FALSE when it already is).
  // The probe undoes its own successful initialisation, so checking leaves the thread's state
  // unchanged.
  const auto threadIsUninitialised = [] {
    const com::HRESULT hr = com::CoInitialize(nullptr);
    if (com::SUCCEEDED(hr)) com::CoUninitialize();
    return hr == com::S_OK;
  };
  const std::string dir = ScratchDir("com");
  // This test's reasoning requires the test thread to start uninitialised.
  ASSERT_TRUE(threadIsUninitialised());
  {
    engine::COGGDecoder decoder;
    ASSERT_EQ(decoder.Open(FixturePath("vorbis_unicode_multivalue.ogg").c_str()), 0);
    // While a file is open, the decoder holds its own COM initialisation.
    EXPECT_FALSE(threadIsUninitialised());
    decoder.Close();
    EXPECT_TRUE(threadIsUninitialised());
    EXPECT_EQ(decoder.Open((dir + "/missing.ogg").c_str()), -1);
    EXPECT_TRUE(threadIsUninitialised());
  }
  {
    engine::COGGEncoder encoder;
    ASSERT_EQ(encoder.Open((dir + "/a.ogg").c_str()), 0);
    EXPECT_FALSE(threadIsUninitialised());
    encoder.Close();
    EXPECT_TRUE(threadIsUninitialised());
    // A regular file named plain makes plain/b.ogg impossible to create, so this Open must fail.
    flactest::WriteFileBytes(dir + "/plain", {1});
    EXPECT_EQ(encoder.Open((dir + "/plain/b.ogg").c_str()), -1);
    EXPECT_TRUE(threadIsUninitialised());
  }
  {
    // Destroyed while open: closed, and COM left as found.
    engine::COGGDecoder decoder;
    ASSERT_EQ(decoder.Open(FixturePath("vorbis_unicode_multivalue.ogg").c_str()), 0);
  }
  // Leaving the scope destroys a decoder that was still open, and that must undo its COM
  // initialisation too.
  EXPECT_TRUE(threadIsUninitialised());
}

// Open needs no format, but Close then returns -1. After a failed Open, DoSetFormat and DoWrite
// are refused with -1.
TEST(OggCodec, EncoderOpenFailuresAndCloseWithoutFormat) {
  const std::string dir = ScratchDir("enc");
  ConversionReport::Clear();
  engine::COGGEncoder encoder;
  EXPECT_EQ(encoder.Open((dir + "/x.ogg").c_str()), 0);
  // Closed without a format: the target is not complete.
  EXPECT_EQ(encoder.Close(), -1);
  // Below a regular file: the folder cannot be made, nor the file.
  flactest::WriteFileBytes(dir + "/plain", {1});
  EXPECT_EQ(encoder.Open((dir + "/plain/y.ogg").c_str()), -1);
  // One report line in all, counted after both the failed Close and the failed Open.
  EXPECT_EQ(ConversionReport::Count(), 1u);
  EXPECT_EQ(encoder.DoSetFormat(nullptr, 1), -1);
  EXPECT_EQ(encoder.DoWrite("ab", 2), -1);
}

}  // namespace
}  // namespace velmo::oggtest
