// The MP3 reader: frame finding, the probe, the discard of the codec delay, the real fixture
// files with their tags, and damaged or hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "engine/decoders/decoder.h"
#include "engine/decoders/mp3_frame_reader.h"
#include "tests/mp3/mp3_pump.h"
#include "tests/mp3/mp3_test_support.h"

namespace velmo::mp3test {
namespace {

using velmo::engine::ConversionReport;
using velmo::engine::Mp3DecoderFunctions;
using velmo::engine::Mp3FrameReader;
using velmo::engine::Mp3MemorySource;
using velmo::engine::Mp3StreamInfo;

std::string Fixture(const std::string& name) {
  // Fixtures are read-only: work on a copy.
  const std::string copy = TempDir() + name;
  WriteFile(copy, ReadFile(std::string(VELMO_FIXTURES_DIR) + "/" + name));
  return copy;
}

// An MP3 made by the encoder library: 1 s stereo chirp at 128 kbps, constant bit rate.
std::vector<uint8_t> MadeMp3() {
  static std::vector<uint8_t> mp3;
  if (mp3.empty()) {
    const std::string wav = TempDir() + "made.wav";
    const std::string out = TempDir() + "made.mp3";
    WriteWav16(wav, Chirp(2, 44100, 44100), 2, 44100);
    velmo::engine::Flags().useGogo = false;
    Convert(kFormatWav, wav, kFormatMp3, out, 128000);
    mp3 = ReadFile(out);
  }
  return mp3;
}

Mp3DecoderFunctions LibraryFunctions() { return {InitMP3, DecodeMP3, ExitMP3}; }

std::vector<uint8_t> ReadAllFrom(Mp3FrameReader& reader) {
  std::vector<uint8_t> pcm, buf(65536);
  for (;;) {
    int32_t n = reader.Read(buf.data(), uint32_t(buf.size()));
    if (n <= 0) break;
    pcm.insert(pcm.end(), buf.begin(), buf.begin() + n);
  }
  return pcm;
}

TEST(Mp3FrameFinding, XingLengthFollowsTheHeader) {
  uint8_t frame[48] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 layer III, 128 kbps, 44100, stereo
  std::memcpy(frame + 36, "Xing", 4);
  EXPECT_EQ(velmo::engine::XingFrameLength(frame), 417u);
  uint8_t mono[48] = {0xFF, 0xFB, 0x90, 0xC0};
  std::memcpy(mono + 21, "Xing", 4);
  EXPECT_EQ(velmo::engine::XingFrameLength(mono), 417u);
  uint8_t mpeg2[48] = {0xFF, 0xF3, 0x80, 0xC0};  // MPEG-2, 64 kbps, 22050, mono
  std::memcpy(mpeg2 + 13, "Xing", 4);
  EXPECT_EQ(velmo::engine::XingFrameLength(mpeg2), 72000u * 64 / 22050);
  // No tag, or a header whose rate fields are invalid: no length.
  uint8_t plain[48] = {0xFF, 0xFB, 0x90, 0x00};
  EXPECT_EQ(velmo::engine::XingFrameLength(plain), 0u);
  uint8_t badRate[48] = {0xFF, 0xFB, 0xFC, 0x00};
  std::memcpy(badRate + 36, "Xing", 4);
  EXPECT_EQ(velmo::engine::XingFrameLength(badRate), 0u);
}

TEST(Mp3FrameFinding, HeaderFieldsGiveTheFrameLength) {
  struct Case {
    uint8_t h[4];
    bool valid;
    uint32_t length;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, true, 417},  // MPEG-1 III 128 kbps 44100
      {{0xFF, 0xFB, 0x92, 0x00}, true, 418},  // the same, padded
      {{0xFF, 0xF3, 0x80, 0xC0}, true, 208},  // MPEG-2 III 64 kbps 22050
      {{0xFF, 0xE3, 0x80, 0xC0}, true, 417},  // MPEG-2.5 III 64 kbps 11025
      {{0xFF, 0xFD, 0x84, 0x00}, true, 384},  // MPEG-1 II 128 kbps 48000
      {{0xFF, 0xFF, 0x40, 0x00}, true, 136},  // MPEG-1 I 128 kbps 44100: 34 slots of 4
      {{0xFF, 0xF9, 0x90, 0x00}, false, 0},   // layer bits 0 (a FLAC frame sync)
      {{0xFF, 0xEB, 0x90, 0x00}, false, 0},   // reserved version
      {{0xFF, 0xFB, 0x00, 0x00}, false, 0},   // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, false, 0},   // bit rate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, false, 0},   // reserved sampling index
      {{0xFE, 0xFB, 0x90, 0x00}, false, 0},   // no sync
  };
  for (const Case& c : cases) {
    velmo::engine::MpegFrameHeader header;
    EXPECT_EQ(velmo::engine::ParseMpegFrameHeader(c.h, header), c.valid) << int(c.h[1]);
    if (c.valid) {
      EXPECT_EQ(header.length, c.length) << int(c.h[1]);
    }
  }
}

TEST(Mp3FrameReader, AidBlockAndLeadingJunkAreSteppedOver) {
  const auto mp3 = MadeMp3();
  ASSERT_GT(mp3.size(), 1000u);
  auto decodeMemory = [](const std::vector<uint8_t>& bytes, Mp3StreamInfo& info) {
    Mp3MemorySource source(bytes);
    Mp3FrameReader reader(LibraryFunctions(), source);
    if (!reader.Probe(info)) return std::vector<uint8_t>{};
    reader.SetDiscardBytes(4 * velmo::engine::kMp3DiscardFrames);
    auto pcm = ReadAllFrom(reader);
    EXPECT_EQ(reader.Progress(), 100);
    return pcm;
  };
  Mp3StreamInfo plainInfo;
  const auto plain = decodeMemory(mp3, plainInfo);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plainInfo.channels, 2);
  EXPECT_EQ(plainInfo.rate, 44100);

  // "AiD", 1, length 0x0100: 250 more bytes (false syncs among them) are skipped.
  std::vector<uint8_t> aid = {'A', 'i', 'D', 1, 0x00, 0x01};
  for (int i = 0; i < 250; ++i) aid.push_back(i % 2 ? 0xFB : 0xFF);
  aid.insert(aid.end(), mp3.begin(), mp3.end());
  Mp3StreamInfo aidInfo;
  EXPECT_EQ(decodeMemory(aid, aidInfo), plain);

  // Text before the first frame is walked through byte by byte.
  std::vector<uint8_t> junk(3000, 'x');
  junk.insert(junk.end(), mp3.begin(), mp3.end());
  Mp3StreamInfo junkInfo;
  EXPECT_EQ(decodeMemory(junk, junkInfo), plain);
}

TEST(Mp3FrameReader, DiscardRemovesExactlyTheCodecDelay) {
  const auto mp3 = MadeMp3();
  Mp3MemorySource whole(mp3);
  Mp3FrameReader keepAll(LibraryFunctions(), whole);
  Mp3StreamInfo info;
  ASSERT_TRUE(keepAll.Probe(info));
  const auto all = ReadAllFrom(keepAll);

  Mp3MemorySource again(mp3);
  Mp3FrameReader trimmed(LibraryFunctions(), again);
  ASSERT_TRUE(trimmed.Probe(info));
  trimmed.SetDiscardBytes(4 * velmo::engine::kMp3DiscardFrames);
  const auto rest = ReadAllFrom(trimmed);
  ASSERT_EQ(rest.size() + 4 * velmo::engine::kMp3DiscardFrames, all.size());
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 4 * 1105));

  // A stream shorter than the discard ends without error and yields nothing.
  Mp3MemorySource shortSource(mp3);
  Mp3FrameReader shortReader(LibraryFunctions(), shortSource);
  ASSERT_TRUE(shortReader.Probe(info));
  shortReader.SetDiscardBytes(uint32_t(all.size() + 4));
  uint8_t buf[8192];
  EXPECT_EQ(shortReader.Read(buf, sizeof buf), 0);
}

TEST(Mp3FrameReader, SmallReadsReturnWholeFramesWithoutAnotherDecode) {
  const auto mp3 = MadeMp3();
  Mp3MemorySource source(mp3);
  Mp3FrameReader reader(LibraryFunctions(), source);
  Mp3StreamInfo info;
  ASSERT_TRUE(reader.Probe(info));
  reader.SetDiscardBytes(4 * 1105);
  // The discard leaves 4 * (1152 * 2 - 1105) bytes of the second frame: with a capacity below
  // 4608 those come out alone, with no further decode call.
  uint8_t buf[6000];
  const int32_t first = reader.Read(buf, 4000);
  EXPECT_GT(first, 0);
  EXPECT_EQ(first % 4, 0);
  EXPECT_LE(first, 4000);
}

struct FixtureCase {
  const char* file;
  int channels;
  int rate;
  int64_t frames;  // -1: not checked
  const char* title;
  const char* artist;
  const char* album;
  const char* year;
};

const FixtureCase kFixtures[] = {
    // Its tag holds two TPE1 frames ("piman", then "jzig"): the later frame wins.
    {"mp3_id3v23_id3v11.mp3", 2, 44100, 164736 - 1105, "Silence", "jzig", "Quod Libet Test Data", "2004"},
    {"mp3_id3v11_only.mp3", 2, 44100, 164736 - 1105, "Silence", "piman", "Quod Libet Test Data", "2004"},
    {"mp3_id3v23_unsync_id3v11.mp3", 2, 44100, -1, "Minnie & Me", "Alexander Hacke", "Sanctuary", "2005"},
    // The Xing frame is stepped over; nothing is trimmed but the codec delay.
    {"mp3_xing_vbr_notags.mp3", 2, 44100, 170496 - 1105, "", "", "", ""},
    {"mp3_id3v24_unsync_utf8.mp3", 2, 44100, 170496 - 1105, "aa父bb", "֎FATHER֎", "Papa֍rules", "1997"},
    {"mp3_id3v24_exthdr.mp3", 1, 22050, -1, "title", "", "", ""},
    {"mp3_vbri_id3v23.mp3", 2, 44100, -1, "I Can Walk On Water I Can Fly", "Basshunter",
     "I Can Walk On Water I Can Fly", "2007"},
    {"mp3_id3v24_apev2_lyrics3_id3v1.mp3", 2, 44100, -1, nullptr, "Auth", nullptr, nullptr},
};

class Mp3Fixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Mp3Fixture, DecodesWithItsTags) {
  const FixtureCase& c = GetParam();
  const EngineDecode d = DecodeFile(kFormatMp3, Fixture(c.file));
  ASSERT_EQ(d.open, 0);
  EXPECT_FALSE(d.readError);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.bits, 16);
  const int64_t frames = int64_t(d.pcm.size()) / (2 * c.channels);
  if (c.frames >= 0) {
    EXPECT_EQ(frames, c.frames);
  } else {
    EXPECT_GT(frames, 0);
  }
  EXPECT_EQ(d.lastProgress, 100);
  ASSERT_TRUE(d.haveTags);
  if (c.title) {
    EXPECT_EQ(d.tags.title, c.title);
  }
  if (c.artist) {
    EXPECT_EQ(d.tags.artist, c.artist);
  }
  if (c.album) {
    EXPECT_EQ(d.tags.album, c.album);
  }
  if (c.year) {
    EXPECT_EQ(d.tags.year, c.year);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Fixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& p) {
                           std::string n = p.param.file;
                           return n.substr(0, n.find('.'));
                         });

TEST(Mp3Fixture, TagDetailsOfTheLegacyBlock) {
  const EngineDecode v1 = DecodeFile(kFormatMp3, Fixture("mp3_id3v11_only.mp3"));
  EXPECT_EQ(v1.tags.track, "2");
  EXPECT_EQ(v1.tags.genre, "Darkwave");
  // ID3v2.3 wins over the ID3v1 block field by field.
  const EngineDecode v23 = DecodeFile(kFormatMp3, Fixture("mp3_id3v23_id3v11.mp3"));
  EXPECT_EQ(v23.tags.track, "02/10");
  EXPECT_EQ(v23.tags.genre, "Silence");
}

enum class Expect { OpenFails, AnyCleanEnd };

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  Expect expect;
};

std::vector<BadCase> BadCases() {
  const auto good = MadeMp3();
  std::vector<BadCase> cases;
  cases.push_back({"empty", {}, Expect::OpenFails});
  cases.push_back({"zeros", std::vector<uint8_t>(100000, 0), Expect::OpenFails});
  cases.push_back({"text", std::vector<uint8_t>(5000, 'a'), Expect::OpenFails});
  cases.push_back({"sync_only", {0xFF, 0xFB, 0x90, 0x00}, Expect::OpenFails});
  std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 3));
  cases.push_back({"truncated", truncated, Expect::AnyCleanEnd});
  std::vector<uint8_t> headerCut(good.begin(), good.begin() + 40);
  cases.push_back({"cut_in_first_frame", headerCut, Expect::OpenFails});
  std::vector<uint8_t> garbage;
  for (int i = 0; i < 20000; ++i) garbage.push_back(uint8_t((i * 7919) >> 3));
  garbage.insert(garbage.end(), good.begin(), good.end());
  cases.push_back({"leading_garbage", garbage, Expect::AnyCleanEnd});
  // An ID3v2 header whose size runs far past the end of the file.
  std::vector<uint8_t> hugeTag = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  hugeTag.insert(hugeTag.end(), good.begin(), good.end());
  cases.push_back({"huge_id3v2", hugeTag, Expect::OpenFails});
  // A first frame claiming a Xing header with the largest length: the skip runs off the end.
  std::vector<uint8_t> lyingXing = {0xFF, 0xFB, 0xE0, 0x00};
  lyingXing.resize(48, 0);
  std::memcpy(&lyingXing[36], "Xing", 4);
  lyingXing.insert(lyingXing.end(), good.begin(), good.begin() + 300);
  cases.push_back({"lying_xing", lyingXing, Expect::OpenFails});
  // A Xing claim in front of real audio with a small length: the sync search finds the audio.
  std::vector<uint8_t> shortXing = {0xFF, 0xFB, 0x10, 0x00};
  shortXing.resize(48, 0);
  std::memcpy(&shortXing[36], "Xing", 4);
  shortXing.insert(shortXing.end(), good.begin(), good.end());
  cases.push_back({"short_xing", shortXing, Expect::AnyCleanEnd});
  std::vector<uint8_t> flippedBits = good;
  for (size_t i = 600; i < flippedBits.size(); i += 97) flippedBits[i] ^= 0x5A;
  cases.push_back({"damaged_frames", flippedBits, Expect::AnyCleanEnd});
  // Files of other kinds named .mp3: byte pairs that look like a frame sync are not followed by
  // a chain of frames, so nothing is decoded as noise.
  for (const char* other : {"flac_sine_notags.flac", "flac_unicode_tags_pictures.flac",
                            "wav_s16_22k_mono_list_id3.wav", "wav_s24_48k_list_ixml.wav",
                            "vorbis_22k_unicode_pictures.ogg", "ape394_normal_notags.ape",
                            "wmav2_tags.wma"}) {
    cases.push_back({other, ReadFile(std::string(VELMO_FIXTURES_DIR) + "/" + other),
                     Expect::OpenFails});
  }
  // Random bytes rich in 0xFF pairs.
  std::vector<uint8_t> noise;
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.push_back((state >> 24) < 64 ? 0xFF : uint8_t(state >> 16));
  }
  cases.push_back({"noise", noise, Expect::OpenFails});
  // One real frame alone, then an ID3v1 block: a stream that short is still audio.
  {
    velmo::engine::MpegFrameHeader first;
    size_t at = 0;
    uint8_t h[4];
    do {
      std::memcpy(h, &good[at], 4);
      ++at;
    } while (!velmo::engine::ParseMpegFrameHeader(h, first));
    --at;
    std::vector<uint8_t> single(good.begin() + long(at), good.begin() + long(at + first.length));
    single.insert(single.end(), {'T', 'A', 'G'});
    single.resize(single.size() + 125, 0);
    cases.push_back({"single_frame_and_tag", single, Expect::AnyCleanEnd});
  }
  return cases;
}

TEST(Mp3BadInput, ReportsOrEndsCleanly) {
  for (const BadCase& c : BadCases()) {
    std::string name = c.name;
    for (char& ch : name) {
      if (ch == '.') ch = '_';
    }
    const std::string path = TempDir() + "bad_" + name + ".mp3";
    ASSERT_TRUE(WriteFile(path, c.bytes));
    ConversionReport::Clear();
    const EngineDecode d = DecodeFile(kFormatMp3, path);
    const auto lines = ConversionReport::Lines();
    if (c.expect == Expect::OpenFails) {
      EXPECT_EQ(d.open, -1) << c.name;
    }
    if (d.open != 0) {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      const std::u16string expected = u"Error opening ";
      EXPECT_EQ(lines[0].substr(0, expected.size()), expected) << c.name;
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
  // The real empty fixture as well.
  ConversionReport::Clear();
  EXPECT_EQ(DecodeFile(kFormatMp3, Fixture("broken_empty_0bytes.mp3")).open, -1);
  EXPECT_EQ(ConversionReport::Count(), 1u);
}

// A stream that ends before the frame count of its Xing header is told apart from a whole one;
// a stream without a declared count never is.
TEST(Mp3Truncation, ShortOfTheXingFrameCount) {
  const auto xing = ReadFile(std::string(VELMO_FIXTURES_DIR) + "/mp3_xing_vbr_notags.mp3");
  const auto made = MadeMp3();  // the writer's own stream carries a Xing frame count too
  const auto cbr = ReadFile(std::string(VELMO_FIXTURES_DIR) + "/mp3_id3v23_id3v11.mp3");
  // A "VBRI" stream whose header counts 8506 frames, cut after 16 whole ones; and the same with the
  // count set to the frames it holds.
  const auto vbri = ReadFile(std::string(VELMO_FIXTURES_DIR) + "/mp3_vbri_id3v23.mp3");
  auto vbriWhole = vbri;
  const auto vbriTag = std::search(vbriWhole.begin(), vbriWhole.begin() + 4096, "VBRI", "VBRI" + 4);
  ASSERT_NE(vbriTag, vbriWhole.begin() + 4096);
  const uint8_t heldFrames[4] = {0, 0, 0, 16};
  std::copy_n(heldFrames, 4, vbriTag + 14);
  // The whole Xing stream with its header named "Info", as LAME names it in such streams.
  auto relabelled = xing;
  const auto tag = std::search(relabelled.begin(), relabelled.begin() + 4096, "Xing", "Xing" + 4);
  ASSERT_NE(tag, relabelled.begin() + 4096);
  std::copy_n("Info", 4, tag);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool endedShort;
  };
  const Case cases[] = {
      {"whole Xing stream", xing, false},
      {"Xing stream cut to two thirds", {xing.begin(), xing.begin() + xing.size() * 2 / 3}, true},
      {"Xing stream cut by 200 bytes", {xing.begin(), xing.end() - 200}, true},
      {"written stream cut in half", {made.begin(), made.begin() + made.size() / 2}, true},
      {"whole written stream", made, false},
      {"stream without Xing, cut", {cbr.begin(), cbr.begin() + cbr.size() / 2}, false},
      {"whole stream with an Info header", relabelled, false},
      {"VBRI stream cut short", vbri, true},
      {"VBRI stream holding the frames its header counts", vbriWhole, false},
      {"stream with an Info header cut to two thirds",
       {relabelled.begin(), relabelled.begin() + relabelled.size() * 2 / 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempDir() + "short.mp3";
    WriteFile(path, c.bytes);
    auto decoder = velmo::engine::CreateDecoder(kFormatMp3);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->Open(path.c_str()), 0);
    std::vector<uint8_t> buf(65536);
    int32_t n = 0;
    while ((n = decoder->DoRead(buf.data(), uint32_t(buf.size()))) > 0) {
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(decoder->DoEndedShort(), c.endedShort);
  }
}

TEST(Mp3BadInput, MissingFileFailsToOpen) {
  ConversionReport::Clear();
  EXPECT_EQ(DecodeFile(kFormatMp3, "/nonexistent/file.mp3").open, -1);
  EXPECT_EQ(ConversionReport::Count(), 1u);
}

}  // namespace
}  // namespace velmo::mp3test
