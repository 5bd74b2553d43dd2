// PCM through our FLAC writer and back through our FLAC reader, bit for bit, for the widths,
// channel counts and rates sources come in.
#include <gtest/gtest.h>

#include <string>

#include "engine/decoders/flac_decoder.h"
#include "flac_test_support.h"

namespace velmo::engine {
namespace {

struct Trip {
  unsigned bits;
  unsigned channels;
  uint32_t rate;
  uint32_t quality;
};

class FlacRoundTrip : public ::testing::TestWithParam<Trip> {};

TEST_P(FlacRoundTrip, PcmComesBackExactly) {
  const Trip& t = GetParam();
  const std::string path = flactest::ScratchDir("trip") + "/t.flac";
  const size_t frames = t.rate / 2 + 1234;  // several blocks and a partial last one
  const auto pcm = flactest::MakePcm(t.bits, t.channels, frames, t.bits * 31 + t.channels);
  const PcmFormat in = MakePcmFormat(static_cast<uint16_t>(t.channels), t.rate,
                                     static_cast<uint16_t>(t.bits));
  ASSERT_EQ(flactest::EncodePcm(path, in, t.quality, pcm, nullptr), 0);

  // libFLAC itself agrees with what we wrote (its STREAMINFO MD5 is checked).
  EXPECT_TRUE(flactest::LibFlacDecode(path).ok);

  CFLACDecoder d;
  ASSERT_EQ(d.Open(path.c_str()), 0);
  const PcmFormat* out = d.DoGetFormat();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->channels, t.channels);
  EXPECT_EQ(out->samplesPerSec, t.rate);
  EXPECT_EQ(out->bitsPerSample, t.bits);
  EXPECT_EQ(out->blockAlign, t.channels * t.bits / 8);
  const auto r = flactest::ReadAll(d, 1 << 16);
  EXPECT_EQ(r.lastRead, 0);
  EXPECT_EQ(r.lastProgress, 100);
  ASSERT_EQ(r.pcm.size(), pcm.size());
  EXPECT_TRUE(r.pcm == pcm);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FlacRoundTrip,
    ::testing::Values(Trip{8, 1, 8000, 0}, Trip{8, 2, 22050, 1}, Trip{16, 1, 44100, 2},
                      Trip{16, 2, 44100, 1}, Trip{16, 2, 48000, 0}, Trip{24, 1, 96000, 5000},
                      Trip{24, 2, 48000, 1}, Trip{24, 2, 192000, 8000}, Trip{16, 6, 48000, 1},
                      Trip{32, 2, 44100, 1}),
    [](const auto& param_info) {
      const Trip& trip = param_info.param;
      return std::to_string(trip.bits) + "bit_" + std::to_string(trip.channels) + "ch_" +
             std::to_string(trip.rate) + "_q" + std::to_string(trip.quality);
    });

// A 12-bit stream (as some recorders make) is delivered in 16-bit containers, scaled up, so
// every sample keeps all of its bits.
TEST(FlacRoundTripWidth, TwelveBitStreamsFillSixteenBitContainers) {
  const std::string path = flactest::ScratchDir("w12") + "/t.flac";
  auto pcm = flactest::MakePcm(12, 2, 5000, 9);  // left-justified in 16 bits
  PcmFormat f = MakePcmFormat(2, 44100, 12);
  ASSERT_EQ(f.blockAlign, 4);
  ASSERT_EQ(flactest::EncodePcm(path, f, 1, pcm, nullptr), 0);
  CFLACDecoder d;
  ASSERT_EQ(d.Open(path.c_str()), 0);
  EXPECT_EQ(d.DoGetFormat()->bitsPerSample, 16);
  const auto r = flactest::ReadAll(d);
  EXPECT_TRUE(r.pcm == pcm);
}

}  // namespace
}  // namespace velmo::engine

namespace velmo::engine {
namespace {

TEST(FlacRoundTripTags, EveryFieldSurvivesOurWriterAndReader) {
  const std::string path = flactest::ScratchDir("tagtrip") + "/t.flac";
  tags::TagRecord t;
  t.title = "Caf\xC3\xA9 \xE2\x82\xAC";
  t.artist = "Art";
  t.comment = std::string(1024, 'c') + "!";  // longer than a 1024-byte comment buffer
  t.copyright = "(c) 2001";
  t.album = std::string(4000, 'a');
  t.track = "03/12";
  t.genre = "Jazz";
  t.year = "2001-02-03";
  t.url = "http://example.org/a=b";
  t.encoder = "some encoder";
  ASSERT_EQ(flactest::EncodePcm(path, MakePcmFormat(2, 44100, 16), 1,
                                flactest::MakePcm(16, 2, 1000, 3), &t),
            0);
  CFLACDecoder d;
  ASSERT_EQ(d.Open(path.c_str()), 0);
  EXPECT_TRUE(*d.DoGetTagData() == t);
}

}  // namespace
}  // namespace velmo::engine
