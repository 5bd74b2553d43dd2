// Every format of the encoder's list is one FFmpeg's wmav2 encoder produces: it opens at the
// format's bit rate, with the format's block alignment, and reaches a bit rate within 249 bit/s
// of what the format says.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstdlib>
#include <set>
#include <tuple>

#include "wma/wma_codec_catalog.h"

namespace velmo::wma {
namespace {

struct Opened {
  int blockAlign = -1;
  int64_t bitrate = -1;
  int frameSize = -1;
};

Opened OpenEncoder(uint32_t rate, uint16_t channels, uint32_t bitrate) {
  Opened result;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (c == nullptr) return result;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = bitrate;
  if (avcodec_open2(c, codec, nullptr) == 0) {
    // The bit rate reached: whole bytes per frame.
    const int64_t reached = int64_t{c->block_align} * 8 * c->sample_rate / c->frame_size;
    result = {c->block_align, reached, c->frame_size};
  }
  avcodec_free_context(&c);
  return result;
}

TEST(WmaEncoderFormats, EveryFormatIsOneTheEncoderProduces) {
  const auto codecs = WmaEncoderFormats();
  ASSERT_EQ(codecs.size(), 1u);
  std::set<std::tuple<bool, uint32_t, uint16_t, uint32_t>> seen;
  for (bool vbr : {false, true}) {
    const auto& list = vbr ? codecs[0].vbr : codecs[0].cbr;
    ASSERT_FALSE(list.empty());
    for (const MediaFormat& f : list) {
      const auto h = f.Header();
      ASSERT_TRUE(h);
      EXPECT_EQ(f.vbr, vbr);
      EXPECT_EQ(h->formatTag, kWaveFormatWma2);
      const auto bitrate = WmaEncodingBitrate(f);
      ASSERT_TRUE(bitrate) << h->samplesPerSec << " " << h->channels;
      EXPECT_TRUE(seen.insert({vbr, h->samplesPerSec, h->channels, vbr ? (h->avgBytesPerSec & 0xFF) : *bitrate}).second)
          << "listed twice: " << *bitrate;
      const Opened e = OpenEncoder(h->samplesPerSec, h->channels, *bitrate);
      EXPECT_EQ(e.blockAlign, h->blockAlign) << h->samplesPerSec << " " << h->channels << " " << *bitrate;
      EXPECT_LT(std::llabs(e.bitrate - int64_t{*bitrate}), 250) << h->samplesPerSec << " " << *bitrate;
      EXPECT_EQ(static_cast<uint32_t>(e.frameSize), WmaFrameLength(h->samplesPerSec));
      EXPECT_EQ(WmaReachedBitrate(*bitrate, h->samplesPerSec), e.bitrate);
      if (!vbr) {
        EXPECT_EQ(h->avgBytesPerSec * 8, *bitrate);
      }
    }
  }
}

TEST(WmaEncoderFormats, QualityLevelsRiseWithTheirBitRates) {
  const auto& vbr = WmaEncoderFormats()[0].vbr;
  for (size_t i = 1; i < vbr.size(); ++i) {
    const auto a = vbr[i - 1].Header();
    const auto b = vbr[i].Header();
    if (a->samplesPerSec != b->samplesPerSec) continue;
    EXPECT_LT(a->avgBytesPerSec & 0xFF, b->avgBytesPerSec & 0xFF);
    EXPECT_LT(*WmaEncodingBitrate(vbr[i - 1]), *WmaEncodingBitrate(vbr[i]));
  }
}

TEST(WmaEncoderFormats, FormatsOutsideTheListHaveNoEncodingBitrate) {
  MediaFormat f = WmaEncoderFormats()[0].vbr[0];
  f.wave[8] = 42;  // a quality level the list does not have
  EXPECT_FALSE(WmaEncodingBitrate(f));
  MediaFormat other = WmaEncoderFormats()[0].cbr[0];
  other.wave[0] = 0x62;  // another codec's tag
  EXPECT_FALSE(WmaEncodingBitrate(other));
  MediaFormat cut = WmaEncoderFormats()[0].cbr[0];
  cut.wave.resize(20);  // shorter than its extra bytes say
  EXPECT_FALSE(WmaEncodingBitrate(cut));
}

}  // namespace
}  // namespace velmo::wma
