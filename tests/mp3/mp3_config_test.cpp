// How the MP3 writer configures its libraries: the LAME-style record and the GOGO items, by
// source layout and quality value.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/encoders/mp3_encoder_config.h"
#include "engine/encoders/mp3_pcm_input.h"

namespace velmo::engine {
namespace {

// Quality values 0, 1 and 2 are levels. Larger ones are custom bit rates in bit/s. The remaining
// fields are the record values expected for that layout and quality.
struct LameCase {
  const char* name;
  uint16_t channels;
  uint32_t rate;
  uint32_t q;
  bool forceCbr;
  int32_t preset, mode;
  uint32_t bitrate, maxBitrate, vbrHeader, enableVbr;
  int32_t vbrQuality;
  uint32_t averageBps;
};

// Example: 192 kbit/s stereo gives preset 11 with an average of 192000 unless forced to CBR.
// Forced CBR gives preset 12 with bitrate 192 and no VBR header. At 22050 Hz, custom rates are
// halved, so 160000 becomes 80 and 80000.
const LameCase kLameCases[] = {
    // name                 ch rate   q       cbr    preset mode br   max  hdr vbr vq avg
    {"stereo44k_low",       2, 44100, 0,      false, 11,    0,   0,   0,   1,  0,  0, 80000},
    {"stereo44k_normal",    2, 44100, 1,      false, 13,    0,   0,   0,   1,  0,  0, 0},
    {"stereo44k_high",      2, 44100, 2,      false, 8,     0,   0,   0,   1,  0,  0, 0},
    {"mono44k_normal",      1, 44100, 1,      false, 2,     3,   96,  192, 1,  1,  5, 0},
    {"mono44k_low",         1, 44100, 0,      false, 1,     3,   56,  128, 1,  1,  8, 0},
    {"stereo22k_low",       2, 22050, 0,      false, 1,     1,   28,  64,  1,  1,  8, 0},
    {"stereo22k_high",      2, 22050, 2,      false, 10000, 0,   64,  160, 1,  1,  1, 0},
    {"stereo44k_64k",       2, 44100, 64000,  false, 0,     1,   64,  0,   1,  0,  0, 0},
    {"stereo44k_192k_abr",  2, 44100, 192000, false, 11,    0,   0,   0,   1,  0,  0, 192000},
    {"stereo44k_192k_cbr",  2, 44100, 192000, true,  12,    0,   192, 0,   0,  0,  0, 192000},
    {"mono44k_160k",        1, 44100, 160000, false, 2,     3,   160, 0,   1,  0,  0, 160000},
    {"stereo22k_160k",      2, 22050, 160000, false, 2,     0,   80,  0,   1,  0,  0, 80000},
    {"stereo22k_96k",       2, 22050, 96000,  false, 0,     1,   48,  0,   1,  0,  0, 0},
};

class LameRecord : public ::testing::TestWithParam<LameCase> {};

TEST_P(LameRecord, MatchesTheTable) {
  const LameCase& c = GetParam();
  const VlmBeConfig r = BuildLameConfig(MakePcmFormat(c.channels, c.rate, 16), c.q, c.forceCbr);
  EXPECT_EQ(r.configKind, 256u);
  EXPECT_EQ(r.structVersion, 1u);
  // 331 is the record's fixed size in bytes.
  EXPECT_EQ(r.structSize, 331u);
  EXPECT_EQ(r.sampleRate, c.rate);
  EXPECT_EQ(r.reSampleRate, 0u);
  EXPECT_EQ(r.mpegVersion, 1u);
  EXPECT_EQ(r.originalBit, 1u);
  EXPECT_EQ(r.preset, c.preset);
  EXPECT_EQ(r.mode, c.mode);
  EXPECT_EQ(r.bitrate, c.bitrate);
  EXPECT_EQ(r.maxBitrate, c.maxBitrate);
  EXPECT_EQ(r.writeVbrHeader, c.vbrHeader);
  EXPECT_EQ(r.enableVbr, c.enableVbr);
  EXPECT_EQ(r.vbrQuality, c.vbrQuality);
  EXPECT_EQ(r.vbrAbrBps, c.averageBps);
  // Everything else in the record is zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  // Every byte from offset 80 to the end must be zero.
  for (size_t i = 80; i < sizeof r; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(r.psyModel | r.emphasis | r.privateBit | r.crc | r.copyrightBit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LameRecord, ::testing::ValuesIn(kLameCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct GogoCase {
  const char* name;
  uint16_t channels;
  uint32_t rate;
  uint32_t q;
  std::vector<GogoSetting> afterInput;  // everything after item 1
};

// Only the record's address is compared, in the first item.
const GogoInputRecord kInput{};
// The custom rates set item 4 to the rate in kbit/s, halved at 22050 Hz (96000 gives 48). Item 37
// appears only for 128000 and 192000.
const GogoCase kGogoCases[] = {
    {"stereo44k_low", 2, 44100, 0,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 2, 0}, {18, 8, 0}, {30, 56, 128}, {36, 8, 0}}},
    {"stereo22k_low", 2, 22050, 0,
     {{5, 22050, 0}, {6, 22050, 0}, {3, 2, 0}, {18, 8, 0}, {30, 32, 64}, {36, 8, 0}}},
    {"mono44k_normal", 1, 44100, 1,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 0, 0}, {18, 5, 0}, {30, 96, 192}, {36, 5, 0}}},
    {"stereo44k_high", 2, 44100, 2,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 1, 0}, {18, 0, 0}, {30, 128, 320}, {36, 2, 0}}},
    {"stereo22k_96k", 2, 22050, 96000,
     {{5, 22050, 0}, {6, 22050, 0}, {3, 2, 0}, {4, 48, 0}, {36, 5, 0}}},
    {"stereo44k_128k", 2, 44100, 128000,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 2, 0}, {4, 128, 0}, {37, 0, 0}, {36, 2, 0}}},
    {"stereo44k_192k", 2, 44100, 192000,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 1, 0}, {4, 192, 0}, {37, 0, 0}, {36, 2, 0}}},
    {"stereo44k_320k", 2, 44100, 320000,
     {{5, 44100, 0}, {6, 44100, 0}, {3, 1, 0}, {4, 320, 0}, {36, 2, 0}}},
};

class GogoItems : public ::testing::TestWithParam<GogoCase> {};

TEST_P(GogoItems, MatchTheSequence) {
  const GogoCase& c = GetParam();
  const auto items = BuildGogoSettings(MakePcmFormat(c.channels, c.rate, 16), c.q, &kInput);
  ASSERT_FALSE(items.empty());
  // The first item always carries 1, 2 and the address of the input record passed in.
  EXPECT_EQ(items[0], (GogoSetting{1, 2, reinterpret_cast<UPARAM>(&kInput)}));
  std::vector<GogoSetting> rest(items.begin() + 1, items.end());
  EXPECT_EQ(rest, c.afterInput);
}

INSTANTIATE_TEST_SUITE_P(Cases, GogoItems, ::testing::ValuesIn(kGogoCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Mp3PcmInput, LayoutsAndConversions) {
  EXPECT_EQ(Mp3PcmKindOf(MakePcmFormat(2, 44100, 8)), Mp3PcmKind::U8);
  EXPECT_EQ(Mp3PcmKindOf(MakePcmFormat(2, 44100, 24)), Mp3PcmKind::S24);
  EXPECT_EQ(Mp3PcmKindOf(MakePcmFormat(3, 44100, 16)), std::nullopt);
  // Only three channels or a 12-bit width is refused.
  EXPECT_EQ(Mp3PcmKindOf(MakePcmFormat(2, 44100, 12)), std::nullopt);
  PcmFormat f = MakePcmFormat(2, 44100, 32);
  f.formatTag = kWaveFormatIeeeFloat;
  EXPECT_EQ(Mp3PcmKindOf(f), Mp3PcmKind::F32);
  f.formatTag = 6;  // A-law is not taken
  EXPECT_EQ(Mp3PcmKindOf(f), std::nullopt);

  // 8-bit: 255 -> 127*256, 128 -> 0, 0 -> -128*256.
  const uint8_t bytes[3] = {255, 128, 0};
  int16_t out[3];
  // The offset of 128 is removed and the byte moved to the high half, e.g. 255 − 128 = 127 becomes
  // 127 × 256.
  U8ToS16(bytes, 3, out);
  EXPECT_EQ(out[0], 127 * 256);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], -128 * 256);

  // 24-bit keeps its low byte as a fraction of the 16-bit scale.
  const uint8_t s24[6] = {0x80, 0x34, 0x12, 0x00, 0x00, 0x80};  // 0x123480, -0x800000
  float left[1], right[1];
  // One frame of two channels is split into a left and a right plane.
  ToFloatPlanes(Mp3PcmKind::S24, s24, 1, 2, left, right);
  // 0x123480 / 256 = 4660.5, so the low byte 0x80 survives as the half.
  EXPECT_FLOAT_EQ(left[0], float(0x123480) / 256.0f);
  // −0x800000 / 256 = −32768, the bottom of the 16-bit scale.
  EXPECT_FLOAT_EQ(right[0], -32768.0f);
}

}  // namespace
}  // namespace velmo::engine
