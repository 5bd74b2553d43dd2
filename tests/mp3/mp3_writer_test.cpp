// The MP3 writer through both libraries: alignment of the round trip, every input width,
// tags as other programs see them, and failures that must not leave anything running.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "common/settings_keys.h"
#include "engine/encoders/encoder.h"
#include "engine/encoders/mp3_encoder_libraries.h"
#include "platform/registry.h"
#include "engine/tags/mp3_tag_file.h"
#include "tests/mp3/mp3_pump.h"
#include "tests/mp3/mp3_test_support.h"

namespace velmo::mp3test {
namespace {

using velmo::engine::Flags;

enum class Library { Lame, Gogo };

const char* Name(Library l) { return l == Library::Lame ? "lame" : "gogo"; }

std::vector<uint8_t> Widen(const std::vector<int16_t>& pcm, int bits) {
  std::vector<uint8_t> out;
  for (int16_t s : pcm) {
    const int32_t v = s;
    switch (bits) {
      case 8: out.push_back(uint8_t((v >> 8) + 128)); break;
      case 16: out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); break;
      case 24: out.insert(out.end(), {0x5A, uint8_t(v), uint8_t(v >> 8)}); break;
      default: out.insert(out.end(), {0x00, 0x5A, uint8_t(v), uint8_t(v >> 8)}); break;
    }
  }
  return out;
}

struct RoundTripCase {
  Library library;
  int channels;
  int rate;
  int bits;
  uint32_t q;
};

class Mp3RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The decoded MP3 lines up with the original at sample offset 0: the reader's discard of
// 1105 sample frames matches the delay of both encoder libraries and the decoder library.
TEST_P(Mp3RoundTrip, LinesUpAtOffsetZero) {
  const RoundTripCase& c = GetParam();
  const auto pcm = Chirp(c.channels, c.rate, c.rate * 2);
  const std::string stem = TempDir() + "rt_" + Name(c.library) + "_" + std::to_string(c.bits) +
                           "_" + std::to_string(c.channels) + "_" + std::to_string(c.rate);
  ASSERT_TRUE(WriteWav(stem + ".wav", Widen(pcm, c.bits), c.channels, c.rate, c.bits));
  std::remove((stem + ".mp3").c_str());
  Flags().useGogo = c.library == Library::Gogo;
  const PumpResult r = Convert(kFormatWav, stem + ".wav", kFormatMp3, stem + ".mp3", c.q);
  Flags().useGogo = false;
  ASSERT_EQ(r.openTarget, 0);
  ASSERT_EQ(r.setFormat, 0);
  EXPECT_FALSE(r.writeError);
  EXPECT_EQ(r.close, 0);

  const EngineDecode d = DecodeFile(kFormatMp3, stem + ".mp3");
  ASSERT_EQ(d.open, 0);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(d.rate, c.rate);
  const auto decoded = AsS16(d.pcm);
  EXPECT_EQ(BestLag(pcm, decoded, c.channels, 2400), 0);
  EXPECT_GT(CorrelationAt(pcm, decoded, c.channels, 0), 0.9);
  // Nothing is lost at the end: at least the whole source comes back.
  EXPECT_GE(decoded.size(), pcm.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3RoundTrip,
    ::testing::Values(RoundTripCase{Library::Lame, 2, 44100, 16, 1},
                      RoundTripCase{Library::Gogo, 2, 44100, 16, 1},
                      RoundTripCase{Library::Lame, 2, 44100, 16, 192000},
                      RoundTripCase{Library::Gogo, 2, 44100, 16, 96000},
                      RoundTripCase{Library::Lame, 1, 44100, 16, 1},
                      RoundTripCase{Library::Lame, 2, 22050, 16, 2},
                      RoundTripCase{Library::Gogo, 1, 22050, 16, 64000},
                      RoundTripCase{Library::Lame, 2, 44100, 8, 1},
                      RoundTripCase{Library::Gogo, 2, 44100, 8, 1},
                      RoundTripCase{Library::Lame, 2, 48000, 24, 1},
                      RoundTripCase{Library::Gogo, 2, 48000, 24, 1},
                      RoundTripCase{Library::Lame, 2, 44100, 32, 2}),
    [](const auto& p) {
      const RoundTripCase& c = p.param;
      return std::string(Name(c.library)) + "_" + std::to_string(c.channels) + "ch_" +
             std::to_string(c.rate) + "_" + std::to_string(c.bits) + "bit_q" + std::to_string(c.q);
    });

struct GaplessCase {
  const char* name;
  Library library;
  uint32_t q;
  int channels;
  int rate;
  int outRate;  // the MP3's own rate
};

// Gapless decoders (ffmpeg, mpg123) read back exactly the source's samples: the encoder delay
// and the padding of the last frame are in the stream's information frame, and no silence is
// added to the audio. Sources above 48 kHz become 48 kHz MPEG-1 streams at every quality.
class Mp3Gapless : public ::testing::TestWithParam<GaplessCase> {};

TEST_P(Mp3Gapless, DecodersReadExactlyTheSourceSamples) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("mpg123")) {
    GTEST_SKIP() << "ffmpeg and mpg123 are needed";
  }
  const GaplessCase& c = GetParam();
  const int frames = c.rate + 333;  // not a whole number of MP3 frames
  const std::string stem = TempDir() + "gapless_" + c.name;
  ASSERT_TRUE(WriteWav16(stem + ".wav", Chirp(c.channels, c.rate, frames), c.channels, c.rate));
  std::remove((stem + ".mp3").c_str());
  Flags().useGogo = c.library == Library::Gogo;
  const PumpResult r = Convert(kFormatWav, stem + ".wav", kFormatMp3, stem + ".mp3", c.q);
  Flags().useGogo = false;
  ASSERT_EQ(r.close, 0);

  const std::string rate = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                    "-show_entries", "stream=sample_rate", "-of", "csv=p=0",
                                    stem + ".mp3"});
  EXPECT_EQ(std::atoi(rate.c_str()), c.outRate);
  const int64_t expected = int64_t{frames} * c.outRate / c.rate;
  const int64_t slack = c.outRate == c.rate ? 0 : 1;  // resampling rounds the length
  const size_t frameBytes = 2u * c.channels;
  const std::string ffmpeg =
      RunTool({"ffmpeg", "-v", "error", "-i", stem + ".mp3", "-f", "s16le", "-"});
  EXPECT_NEAR(int64_t(ffmpeg.size() / frameBytes), expected, slack) << "ffmpeg";
  const std::string mpg123 = RunTool({"mpg123", "-q", "-s", stem + ".mp3"});
  EXPECT_NEAR(int64_t(mpg123.size() / frameBytes), expected, slack) << "mpg123";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Gapless,
    ::testing::Values(GaplessCase{"gogo_low", Library::Gogo, 0, 2, 44100, 44100},
                      GaplessCase{"gogo_custom96", Library::Gogo, 96000, 2, 44100, 44100},
                      GaplessCase{"gogo_mono_custom64", Library::Gogo, 64000, 1, 32000, 32000},
                      GaplessCase{"gogo_low_96k", Library::Gogo, 0, 2, 96000, 48000},
                      GaplessCase{"gogo_low_88k", Library::Gogo, 0, 2, 88200, 48000},
                      GaplessCase{"lame_normal", Library::Lame, 1, 2, 44100, 44100},
                      GaplessCase{"lame_custom192", Library::Lame, 192000, 2, 44100, 44100}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Mp3Writer, BlockSizeIsOneLibraryChunk) {
  const std::string wav = TempDir() + "block.wav", mp3 = TempDir() + "block.mp3";
  WriteWav16(wav, Chirp(2, 44100, 5000), 2, 44100);
  std::remove(mp3.c_str());
  Flags().useGogo = false;
  Flags().blockSize = velmo::engine::kDefaultBlockSize;
  ASSERT_EQ(Convert(kFormatWav, wav, kFormatMp3, mp3, 1).close, 0);
  // 2 bytes per 16-bit sample times the samples one chunk takes (8 frames of 1152, stereo).
  EXPECT_EQ(Flags().blockSize.load(), 2u * 1152 * 8 * 2);
  Flags().blockSize = velmo::engine::kDefaultBlockSize;
}

velmo::tags::TagRecord RichTags() {
  velmo::tags::TagRecord t;
  t.title = "Café Noël – Ünïcødé";
  t.artist = "Мария Иванова";
  t.album = "東京の夜";
  t.comment = "plain comment";
  t.year = "2024";
  t.track = "7";
  t.genre = "Rock";
  t.copyright = "© Velmora";
  return t;
}

class Mp3Tags : public ::testing::TestWithParam<Library> {};

TEST_P(Mp3Tags, VisibleToOtherProgramsAndReadBack) {
  const Library lib = GetParam();
  const std::string wav = TempDir() + "tags.wav";
  const std::string mp3 = TempDir() + std::string("tags_") + Name(lib) + ".mp3";
  WriteWav16(wav, Chirp(2, 44100, 30000), 2, 44100);
  std::remove(mp3.c_str());
  const auto tags = RichTags();
  Flags().useGogo = lib == Library::Gogo;
  const PumpResult r = Convert(kFormatWav, wav, kFormatMp3, mp3, 1, &tags);
  Flags().useGogo = false;
  ASSERT_EQ(r.close, 0);

  const auto bytes = ReadFile(mp3);
  ASSERT_GT(bytes.size(), 2000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");

  // Our own reader finds every field again, and the audio still decodes.
  const EngineDecode d = DecodeFile(kFormatMp3, mp3);
  ASSERT_EQ(d.open, 0);
  EXPECT_GT(d.pcm.size(), 30000u * 4 - 4 * 1152);
  EXPECT_EQ(d.tags.title, tags.title);
  EXPECT_EQ(d.tags.artist, tags.artist);
  EXPECT_EQ(d.tags.album, tags.album);
  EXPECT_EQ(d.tags.track, "7");
  EXPECT_EQ(d.tags.genre, "Rock");
  EXPECT_EQ(d.tags.encoder, "Velmora Audio Converter 3.12");

  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const std::string probed = FfprobeTags(mp3);
  for (const std::string& line :
       {"title=" + tags.title, "artist=" + tags.artist, "album=" + tags.album,
        std::string("date=2024"), std::string("genre=Rock"), std::string("track=7"),
        "copyright=" + tags.copyright}) {
    EXPECT_NE(probed.find("TAG:" + line), std::string::npos)
        << line << " not in:\n" << probed;
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Mp3Tags, ::testing::Values(Library::Lame, Library::Gogo),
                         [](const auto& p) { return std::string(Name(p.param)); });

TEST(Mp3Writer, EncoderFieldAloneMakesNoTag) {
  const std::string wav = TempDir() + "notag.wav", mp3 = TempDir() + "notag.mp3";
  WriteWav16(wav, Chirp(1, 44100, 5000), 1, 44100);
  std::remove(mp3.c_str());
  velmo::tags::TagRecord only;
  only.encoder = "something";
  ASSERT_EQ(Convert(kFormatWav, wav, kFormatMp3, mp3, 1, &only).close, 0);
  const auto bytes = ReadFile(mp3);
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
}

// A refused format leaves nothing running: the next GOGO encoding starts normally, and a
// format of three channels or an unknown sample width is refused by both libraries.
TEST(Mp3Writer, RefusedFormatsReleaseTheLibrary) {
  for (Library lib : {Library::Lame, Library::Gogo}) {
    Flags().useGogo = lib == Library::Gogo;
    for (const auto& format : {velmo::engine::MakePcmFormat(3, 44100, 16),
                               velmo::engine::MakePcmFormat(2, 44100, 12)}) {
      const std::string target = TempDir() + std::string("refused_") + Name(lib) + ".mp3";
      std::remove(target.c_str());
      auto encoder = velmo::engine::CreateEncoder(kFormatMp3);
      ASSERT_EQ(encoder->Open(target.c_str()), 0) << Name(lib);
      EXPECT_EQ(encoder->DoSetFormat(&format, 1), -1) << Name(lib);
      encoder->Close();
    }
  }
  Flags().useGogo = false;
  const std::string wav = TempDir() + "after.wav", mp3 = TempDir() + "after.mp3";
  WriteWav16(wav, Chirp(2, 44100, 5000), 2, 44100);
  std::remove(mp3.c_str());
  Flags().useGogo = true;
  EXPECT_EQ(Convert(kFormatWav, wav, kFormatMp3, mp3, 1).close, 0);
  Flags().useGogo = false;
}

// An output that cannot be created fails the open with the report line, for both libraries.
TEST(Mp3Writer, UncreatableTargetFailsToOpen) {
  for (Library lib : {Library::Lame, Library::Gogo}) {
    Flags().useGogo = lib == Library::Gogo;
    const std::string wav = TempDir() + "x.wav";
    WriteWav16(wav, Chirp(2, 44100, 3000), 2, 44100);
    // A regular file where the target's folder should be.
    const std::string blocker = TempDir() + "blocker";
    WriteFile(blocker, {1, 2, 3});
    const PumpResult r = Convert(kFormatWav, wav, kFormatMp3, blocker + "/x.mp3", 1);
    if (lib == Library::Lame) {
      EXPECT_EQ(r.openTarget, -1);
    } else {
      // GOGO names the file at open and creates it when configured.
      EXPECT_TRUE(r.openTarget == -1 || r.setFormat == -1);
    }
  }
  Flags().useGogo = false;
}

std::string OriginOf(void* handle) {
  char origin[PATH_MAX] = {};
  if (handle == nullptr || dlinfo(handle, RTLD_DI_ORIGIN, origin) != 0) return "";
  return origin;
}

// The GOGO library is looked for by the default library search, then at the GOGO_DLL key's
// INSTPATH, then next to the programs (AppPath + the file name).
TEST(Mp3Writer, GogoLibrarySearchOrder) {
  namespace keys = velmo::settings;
  using velmo::reg::Hive;
  const std::string dir = TempDir() + "gogo_search";
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string name = "libgogo-search-test.so";
  ASSERT_TRUE(WriteFile(dir + "/" + name, ReadFile(std::string(VELMO_BINARY_DIR) + "/lib/libgogo.so")));

  // Not on the search path, no INSTPATH, not in AppPath: not found.
  EXPECT_FALSE(velmo::engine::FindGogoLibrary(name).IsLoaded());

  auto gogoKey = velmo::reg::Key::Create(Hive::CurrentUser, keys::kGogoKey);
  ASSERT_TRUE(gogoKey);
  ASSERT_TRUE(gogoKey->WriteText(keys::kGogoInstPath, dir + "/" + name));
  {
    const auto viaInstPath = velmo::engine::FindGogoLibrary(name);
    EXPECT_EQ(OriginOf(viaInstPath.Handle()), dir);
  }
  ASSERT_TRUE(gogoKey->DeleteValue(keys::kGogoInstPath));

  auto machine = velmo::reg::Key::Open(Hive::LocalMachine, keys::kConverterKey,
                                       velmo::reg::Access::ReadWrite);
  ASSERT_TRUE(machine);
  std::string appPath;
  ASSERT_TRUE(machine->ReadText(keys::kAppPath, appPath));
  ASSERT_TRUE(machine->WriteText(keys::kAppPath, dir + "/"));
  {
    const auto viaAppPath = velmo::engine::FindGogoLibrary(name);
    EXPECT_EQ(OriginOf(viaAppPath.Handle()), dir);
  }
  machine->WriteText(keys::kAppPath, appPath);
}

// Destroying an encoder in the middle of a GOGO encoding ends the library's thread: the next
// encoding can start at once.
TEST(Mp3Writer, GogoThreadEndsWithTheEncoder) {
  const auto format = velmo::engine::MakePcmFormat(2, 44100, 16);
  const auto pcm = Chirp(2, 44100, 20000);
  for (int i = 0; i < 3; ++i) {
    const std::string target = TempDir() + "abandoned.mp3";
    std::remove(target.c_str());
    Flags().useGogo = true;
    auto encoder = velmo::engine::CreateEncoder(kFormatMp3);
    ASSERT_EQ(encoder->Open(target.c_str()), 0) << i;
    ASSERT_EQ(encoder->DoSetFormat(&format, 1), 0) << i;
    EXPECT_NE(encoder->DoWrite(pcm.data(), uint32_t(pcm.size() * 2)), -1);
    encoder.reset();  // no Close: the destructor finishes and joins
  }
  Flags().useGogo = false;
}

}  // namespace
}  // namespace velmo::mp3test
