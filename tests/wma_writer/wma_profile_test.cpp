// The codec search of the WMA writer: constant-bit-rate and quality-based choices over made-up
// format lists, the preset table, and the choices over the encoder's own list.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "wma/wma_codec_catalog.h"
#include "wma/wma_profile.h"

namespace velmo::wma {
namespace {

// Builds a format with the given byte rate and block alignment. Its extra wave bytes start with
// the alignment's low byte, followed by two 7s, so tests can see whether the extra bytes are
// copied.
MediaFormat Format(uint32_t avgBytes, uint16_t blockAlign, uint16_t channels = 2, uint32_t rate = 44100,
                   uint16_t tag = kWaveFormatWma2, bool vbr = false) {
  engine::PcmFormat h;
  h.formatTag = tag;
  h.channels = channels;
  h.samplesPerSec = rate;
  h.avgBytesPerSec = avgBytes;
  h.blockAlign = blockAlign;
  h.bitsPerSample = 16;
  MediaFormat f;
  f.vbr = vbr;
  f.wave = MakeWaveBlock(h, {static_cast<uint8_t>(blockAlign), 7, 7});
  return f;
}

// The quality level is carried in the low byte of avgBytesPerSec, which the quality tests read
// back with & 0xFF.
MediaFormat Quality(uint8_t level, uint16_t channels = 2, uint32_t rate = 44100) {
  return Format(0x3E00u | level, 100, channels, rate, kWaveFormatWma2, true);
}

// Gives the single chosen stream's header, or nullopt when the search failed or produced some
// other number of streams.
std::optional<engine::PcmFormat> Chosen(const ProfileResult& r) {
  if (r.status != com::S_OK || r.profile.streams.size() != 1) return std::nullopt;
  return r.profile.streams[0].media.Header();
}

struct CbrCase {
  const char* what;
  std::vector<MediaFormat> formats;
  uint32_t bitrate;
  std::optional<uint32_t> wantAvgBytes;  // nullopt: nothing fits
  uint16_t wantAlign = 0;
};

TEST(WmaProfileSearch, ConstantBitrateChoicesFollowTheRules) {
  // 160000 bit/s is 20000 bytes/s. 20031 and 19969 are 31 bytes (248 bit/s) away and are taken,
  // while 20032 and 19968 are 32 bytes (256 bit/s) away and are not. In the tie case, 16001 and
  // 16000 are both within tolerance of 16000 with equal alignment, so the later one wins.
  const std::vector<CbrCase> cases = {
      {"exact bit rate", {Format(16000, 100), Format(20000, 200)}, 128000, 16000, 100},
      {"248 above counts", {Format(20031, 100)}, 160000, 20031, 100},
      {"248 below counts", {Format(19969, 100)}, 160000, 19969, 100},
      {"256 above does not", {Format(20032, 100)}, 160000, std::nullopt},
      {"256 below does not", {Format(19968, 100)}, 160000, std::nullopt},
      {"larger block alignment wins", {Format(16000, 300), Format(16000, 700), Format(16000, 500)}, 128000, 16000, 700},
      {"equal alignment: the later wins", {Format(16001, 500), Format(16000, 500)}, 128000, 16000, 500},
      {"another tag never", {Format(16000, 100, 2, 44100, 0x162)}, 128000, std::nullopt},
      {"other channel count", {Format(16000, 100, 1)}, 128000, std::nullopt},
      {"other sample rate", {Format(16000, 100, 2, 48000)}, 128000, std::nullopt},
      {"quality-based formats are not listed", {}, 128000, std::nullopt},
      {"bit rate 0 matches nothing", {Format(16000, 100)}, 0, std::nullopt},
  };
  for (const CbrCase& c : cases) {
    // Each codec also lists a quality-based format, which a constant-bit-rate search must never
    // choose.
    std::vector<CodecFormats> codecs{{c.formats, {Quality(50)}}};
    // For this case the only matching format sits in the quality-based list, showing that list is
    // not searched.
    if (std::string(c.what) == "quality-based formats are not listed") codecs[0].vbr = {Format(16000, 100)};
    ListCatalog catalog(codecs);
    const ProfileResult r = BuildCbrProfile(catalog, c.bitrate, 2, 44100, kProfileVersion9);
    const auto chosen = Chosen(r);
    if (!c.wantAvgBytes) {
      EXPECT_EQ(r.status, NS_E_NO_CODEC_FORMAT) << c.what;
      EXPECT_TRUE(r.profile.streams.empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->avgBytesPerSec, *c.wantAvgBytes) << c.what;
    EXPECT_EQ(chosen->blockAlign, c.wantAlign) << c.what;
  }
}

TEST(WmaProfileSearch, LaterCodecReplacesEarlierOnEqualAlignment) {
  MediaFormat first = Format(16000, 500);
  MediaFormat second = Format(16000, 500);
  // The two formats are otherwise equal, so only this last extra byte shows which codec's format
  // was copied into the profile.
  second.wave.back() = 9;  // tell them apart by an extra byte
  const std::vector<CodecFormats> codecs{{{first}, {}}, {{second}, {}}};
  ListCatalog catalog(codecs);
  const ProfileResult r = BuildCbrProfile(catalog, 128000, 2, 44100, kProfileVersion7);
  ASSERT_EQ(r.status, com::S_OK);
  EXPECT_EQ(r.profile.streams[0].media.wave, second.wave);
}

TEST(WmaProfileSearch, PresetWithoutAFittingFormatTakesTheLowestBitRateOfTheLayout) {
  // Preset 1 at 22050 Hz stereo asks for 22000 bit/s, which none of these lists has.
  struct Case {
    const char* what;
    std::vector<MediaFormat> formats;
    std::optional<uint32_t> wantAvgBytes;
    uint16_t wantAlign = 0;
  };
  // Preset 1 at 22050 Hz stereo is 22000 bit/s, or 2750 bytes/s. So the first 2750 entry is an
  // exact match and beats the lower 2000, while the other cases fall back to the lowest byte rate
  // of the stereo 22050 Hz layout, with ties broken by larger alignment.
  const std::vector<Case> cases = {
      {"lowest wins", {Format(6000, 300, 2, 22050), Format(4000, 200, 2, 22050), Format(5000, 100, 2, 22050)}, 4000, 200},
      {"equal: larger alignment", {Format(4000, 200, 2, 22050), Format(4000, 400, 2, 22050)}, 4000, 400},
      {"other layouts ignored", {Format(1000, 100, 1, 22050), Format(1000, 100, 2, 16000), Format(8000, 9, 2, 22050)}, 8000, 9},
      {"preset's own bit rate first", {Format(2750, 100, 2, 22050), Format(2000, 100, 2, 22050)}, 2750, 100},
      {"no format of the layout", {Format(4000, 200, 1, 22050)}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<CodecFormats> codecs{{c.formats, {}}};
    ListCatalog catalog(codecs);
    const ProfileResult r = BuildPresetProfile(catalog, 1, 2, 22050, kProfileVersion7);
    if (!c.wantAvgBytes) {
      EXPECT_EQ(r.status, NS_E_NO_CODEC_FORMAT) << c.what;
      continue;
    }
    const auto chosen = Chosen(r);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->avgBytesPerSec, *c.wantAvgBytes) << c.what;
    EXPECT_EQ(chosen->blockAlign, c.wantAlign) << c.what;
    EXPECT_EQ(r.profile.version, kProfileVersion7) << c.what;
    // A stream's sample size is the chosen format's block alignment.
    EXPECT_EQ(r.profile.streams[0].sampleSize, c.wantAlign) << c.what;
  }
  // A layout the preset table has no bit rate for stays refused.
  const std::vector<CodecFormats> mono48{{{Format(4000, 200, 1, 48000)}, {}}};
  ListCatalog catalog(mono48);
  // The preset table has no 48 kHz mono bit rate, so a matching format in the list does not help.
  EXPECT_EQ(BuildPresetProfile(catalog, 0, 1, 48000, kProfileVersion9).status, NS_E_NO_CODEC_FORMAT);
}

TEST(WmaProfileSearch, NoCodecsFitsNothing) {
  ListCatalog catalog({});
  EXPECT_EQ(BuildCbrProfile(catalog, 128000, 2, 44100, kProfileVersion9).status, NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(BuildVbrProfile(catalog, 0.5f, 2, 44100).status, NS_E_NO_CODEC_FORMAT);
}

TEST(WmaProfileSearch, ConstantBitrateProfileDescribesItsStream) {
  // Alignment 743 is chosen so the sample size can only have come from the format.
  const std::vector<CodecFormats> codecs{{{Format(16000, 743)}, {}}};
  ListCatalog catalog(codecs);
  const ProfileResult r = BuildCbrProfile(catalog, 128000, 2, 44100, kProfileVersion7);
  ASSERT_EQ(r.status, com::S_OK);
  EXPECT_EQ(r.profile.version, kProfileVersion7);
  EXPECT_EQ(r.profile.name, u"Custom profile");
  const WmaStreamConfig& s = r.profile.streams[0];
  EXPECT_EQ(s.streamNumber, 1);
  EXPECT_EQ(s.streamName, u"Audio Stream");
  EXPECT_EQ(s.connectionName, u"Audio");
  // The stream's bit rate is the requested 128000, which here equals the format's 16000 bytes/s ×
  // 8.
  EXPECT_EQ(s.bitrate, 128000u);
  EXPECT_EQ(s.sampleSize, 743u);
  EXPECT_EQ(s.media.wave, codecs[0].cbr[0].wave);  // extra bytes included
}

struct VbrCase {
  const char* what;
  std::vector<uint8_t> levels;
  float quality;
  std::optional<uint8_t> want;
};

TEST(WmaProfileSearch, QualityChoicesFollowTheRules) {
  const std::vector<uint8_t> usual{10, 25, 50, 75, 90};
  // The quality is compared as quality × 100. 0.6 gives 60, so 75 is the nearest level at or above
  // it, and 0.745 gives 74.5, which takes 74 because it is within one below.
  const std::vector<VbrCase> cases = {
      {"exact", usual, 0.5f, 50},
      {"nearest at or above", usual, 0.6f, 75},
      {"far above the highest: the lowest wins (15 beats 95)", usual, 0.95f, 10},
      {"within one below counts as exact", {74, 80}, 0.745f, 74},
      {"low preset", {10, 25, 50, 75, 90, 98}, 0.1f, 10},
      {"high preset", {10, 25, 50, 75, 90, 98}, 0.74f, 75},
      {"ties: the first met", {60, 60}, 0.6f, 60},
      {"nothing listed", {}, 0.5f, std::nullopt},
  };
  for (const VbrCase& c : cases) {
    CodecFormats codec;
    codec.cbr = {Format(16000, 100)};
    for (uint8_t level : c.levels) codec.vbr.push_back(Quality(level));
    // The mono and 48 kHz entries at level 50 would match the "exact" case if layout were ignored,
    // so they must never be chosen.
    codec.vbr.push_back(Quality(50, 1));  // other layouts never count
    codec.vbr.push_back(Quality(50, 2, 48000));
    const std::vector<CodecFormats> codecs{codec};
    ListCatalog catalog(codecs);
    const ProfileResult r = BuildVbrProfile(catalog, c.quality, 2, 44100);
    const auto chosen = Chosen(r);
    if (!c.want) {
      EXPECT_EQ(r.status, NS_E_NO_CODEC_FORMAT) << c.what;
      continue;
    }
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->avgBytesPerSec & 0xFF, *c.want) << c.what;
    EXPECT_EQ(r.profile.version, kProfileVersion9) << c.what;
    EXPECT_EQ(r.profile.streams[0].bitrate, 0u) << c.what;  // no bit rate for quality-based streams
  }
}

TEST(WmaProfileSearch, QualityNotANumberChoosesNothing) {
  const std::vector<CodecFormats> codecs{{{}, {Quality(50)}}};
  ListCatalog catalog(codecs);
  // NaN and a value far out of range both end in NS_E_NO_CODEC_FORMAT, even though a level-50
  // format is listed.
  EXPECT_EQ(BuildVbrProfile(catalog, std::numeric_limits<float>::quiet_NaN(), 2, 44100).status,
            NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(BuildVbrProfile(catalog, 1e30f, 2, 44100).status, NS_E_NO_CODEC_FORMAT);
}

TEST(WmaPresets, TableEntries) {
  struct Row {
    uint32_t preset, rate, channels, want;
  };
  // Each row is preset, sample rate, channels and expected bit rate; 0 marks combinations with no
  // entry: 48 kHz mono, 96 kHz, six channels, and preset 3.
  const Row rows[] = {
      {2, 44100, 2, 160000}, {1, 44100, 2, 96000}, {0, 44100, 2, 64000}, {0, 44100, 1, 32000},
      {0, 8000, 1, 5000},    {2, 22050, 2, 32000}, {1, 32000, 2, 44000}, {2, 48000, 2, 192000},
      {0, 48000, 1, 0},      {1, 96000, 2, 0},     {1, 44100, 6, 0},     {3, 44100, 2, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PresetBitrate(r.preset, r.rate, r.channels), r.want) << r.preset << " " << r.rate << " " << r.channels;
  }
}

// The choices the writer makes over the encoder's list.
TEST(WmaEncoderFormats, PresetsAndCustomRatesFindFormats) {
  struct Case {
    uint32_t bitrate, rate;
    uint16_t channels;
    bool found;
  };
  // WmaEncodingBitrate of the chosen format must equal the requested rate, so a nearby rate within
  // tolerance would not pass here.
  const Case cases[] = {
      {PresetBitrate(2, 44100, 2), 44100, 2, true},  {PresetBitrate(0, 44100, 1), 44100, 1, true},
      {PresetBitrate(1, 48000, 2), 48000, 2, true},  {PresetBitrate(1, 32000, 2), 32000, 2, true},
      {PresetBitrate(2, 22050, 2), 22050, 2, true},  {128000, 44100, 2, true},
      {128000, 8000, 2, false},                      {32000, 8000, 1, true},
      {PresetBitrate(0, 48000, 1), 48000, 1, false},
      // The encoder refuses anything under 24 kbit/s: the low-rate presets find nothing.
      {PresetBitrate(1, 22050, 1), 22050, 1, false}, {PresetBitrate(1, 8000, 1), 8000, 1, false},
  };
  for (const Case& c : cases) {
    ListCatalog catalog(WmaEncoderFormats());
    const ProfileResult r = BuildCbrProfile(catalog, c.bitrate, c.channels, c.rate, kProfileVersion9);
    EXPECT_EQ(r.status == com::S_OK, c.found) << c.bitrate << " " << c.rate << " " << c.channels;
    if (r.status == com::S_OK) {
      EXPECT_EQ(*WmaEncodingBitrate(r.profile.streams[0].media), c.bitrate);
    }
  }
  // Presets: the preset's own bit rate where the encoder has it, else the lowest of the layout;
  // a layout the list lacks (or the preset table has no bit rate for) is refused.
  struct PresetCase {
    uint32_t preset, rate;
    uint16_t channels;
    uint32_t wantBitrate;  // 0: refused
  };
  // Preset rates below what the encoder's list has fall back to its lowest rate for the layout,
  // 32000 (for example, preset 1 at 22050 Hz stereo). A layout missing from the table, such as 24
  // kHz mono, or preset 3 is refused.
  const PresetCase presets[] = {
      {2, 44100, 2, 160000}, {1, 44100, 2, 96000}, {0, 44100, 1, 32000}, {1, 48000, 2, 160000},
      {1, 32000, 2, 44000},  {2, 22050, 2, 32000}, {1, 22050, 2, 32000}, {0, 22050, 1, 32000},
      {1, 16000, 2, 32000},  {2, 11025, 1, 32000}, {0, 8000, 1, 32000},  {1, 8000, 2, 32000},
      {0, 48000, 1, 0},      {1, 96000, 2, 0},     {1, 24000, 1, 0},     {3, 22050, 2, 0},
  };
  for (const PresetCase& c : presets) {
    ListCatalog catalog(WmaEncoderFormats());
    const ProfileResult r = BuildPresetProfile(catalog, c.preset, c.channels, c.rate, kProfileVersion9);
    ASSERT_EQ(r.status == com::S_OK, c.wantBitrate != 0) << c.preset << " " << c.rate << " " << c.channels;
    if (r.status != com::S_OK) continue;
    EXPECT_EQ(r.profile.streams[0].bitrate, c.wantBitrate) << c.preset << " " << c.rate << " " << c.channels;
    EXPECT_EQ(*WmaEncodingBitrate(r.profile.streams[0].media), c.wantBitrate);
    EXPECT_EQ(r.profile.streams[0].media.Header()->samplesPerSec, c.rate);
  }
  // Over the encoder's own list, qualities 0.1, 0.5 and 0.74 must land on levels 10, 50 and 75,
  // the levels the unforced presets use.
  for (auto [quality, want] : {std::pair{0.1f, 10}, {0.5f, 50}, {0.74f, 75}}) {
    ListCatalog catalog(WmaEncoderFormats());
    const auto chosen = Chosen(BuildVbrProfile(catalog, quality, 2, 44100));
    ASSERT_TRUE(chosen) << quality;
    EXPECT_EQ(static_cast<int>(chosen->avgBytesPerSec & 0xFF), want);
  }
}

}  // namespace
}  // namespace velmo::wma
