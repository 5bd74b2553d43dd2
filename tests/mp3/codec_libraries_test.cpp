// The three MP3 libraries driven directly through their C entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/gogo/gogo_api.h"
#include "codecs/lamecommon/lame_common.h"
#include "codecs/lame/lame_enc_api.h"
#include "codecs/mp3dec/mp3dec_api.h"
#include "tests/mp3/mp3_test_support.h"

namespace velmo::mp3test {
namespace {

// Encoder delay (576) plus decoder delay (529): where the original starts in decoded output.
constexpr int kCodecDelay = 1105;

// The record is zeroed first, so fields the callers do not set (preset, bitrate, vbrAbrBps) start
// at 0. A CBR preset left with that zero bitrate is refused, as RefusesBadRecordsAndHandles shows.
VlmBeConfig BaseRecord(uint32_t rate, int32_t mode) {
  VlmBeConfig c;
  std::memset(&c, 0, sizeof c);
  c.configKind = kBeConfigLame;
  c.structVersion = 1;
  c.structSize = sizeof c;
  c.sampleRate = rate;
  c.mode = mode;
  c.mpegVersion = 1;
  c.originalBit = 1;
  c.writeVbrHeader = 1;
  return c;
}

// Encodes 16-bit PCM through the be* entry points into `path`; empty string on success,
// otherwise what failed.
std::string EncodeWithLame(const VlmBeConfig& config, const std::vector<int16_t>& pcm,
                           const std::string& path) {
  // beInitStream reports how many int16 values to pass per chunk and how large the output buffer
  // for one call must be.
  uint32_t samplesPerChunk = 0, outBytes = 0;
  VlmBeStream stream = 0;
  if (beInitStream(&config, &samplesPerChunk, &outBytes, &stream) != kBeErrSuccessful)
    return "beInitStream";
  std::vector<uint8_t> out(outBytes), file;
  // The pcm is interleaved and chunks are counted in int16 values, not frames, so the last chunk
  // may be shorter.
  for (size_t pos = 0; pos < pcm.size(); pos += samplesPerChunk) {
    uint32_t n = uint32_t(std::min<size_t>(samplesPerChunk, pcm.size() - pos));
    uint32_t produced = 0;
    if (beEncodeChunk(stream, n, pcm.data() + pos, out.data(), &produced) != kBeErrSuccessful)
      return "beEncodeChunk";
    file.insert(file.end(), out.begin(), out.begin() + produced);
  }
  uint32_t produced = 0;
  // beDeinitStream flushes the frames still buffered into the same output buffer. It comes before
  // beCloseStream, and its bytes are appended last.
  if (beDeinitStream(stream, out.data(), &produced) != kBeErrSuccessful) return "beDeinitStream";
  file.insert(file.end(), out.begin(), out.begin() + produced);
  if (beCloseStream(stream) != kBeErrSuccessful) return "beCloseStream";
  // The file must exist on disk before beWriteVBRHeader, which takes only the path.
  if (!WriteFile(path, file)) return "write";
  // Very low rates leave no room for the information frame; the result is not needed then.
  if (config.writeVbrHeader) beWriteVBRHeader(path.c_str());
  return "";
}

// Looks only at the first 64 bytes for a "Xing" or "Info" tag. A file shorter than 4 bytes never
// enters the loop and gives false.
bool HasInfoFrame(const std::vector<uint8_t>& mp3) {
  for (size_t i = 0; i + 4 <= std::min<size_t>(mp3.size(), 64); ++i) {
    if (!std::memcmp(&mp3[i], "Xing", 4) || !std::memcmp(&mp3[i], "Info", 4)) return true;
  }
  return false;
}

TEST(Mp3DecoderLibrary, ReportsHeaderInStateBlockAndKeepsEveryDecodedSample) {
  const auto pcm = Chirp(2, 44100, 44100);
  const std::string path = TempDir() + "lib_roundtrip.mp3";
  VlmBeConfig c = BaseRecord(44100, kBeModeStereo);
  c.preset = kBePresetCbr;
  c.bitrate = 192;
  ASSERT_EQ(EncodeWithLame(c, pcm, path), "");
  const auto mp3 = ReadFile(path);
  ASSERT_TRUE(HasInfoFrame(mp3));

  LibraryDecode d = DecodeWithLibrary(mp3);
  ASSERT_FALSE(d.error);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.rate, 44100);
  // Nothing is trimmed: the decoded stream is the original delayed by both codec delays.
  EXPECT_GE(d.pcm.size() / 2, size_t(44100 + kCodecDelay));
  // The best-matching lag must be exactly the 1105 frames of codec delay, and at that lag the
  // streams must still correlate above 0.98.
  EXPECT_EQ(BestLag(pcm, d.pcm, 2, 3000), kCodecDelay);
  EXPECT_GT(CorrelationAt(pcm, d.pcm, 2, kCodecDelay), 0.98);
}

TEST(Mp3DecoderLibrary, OneFramePerCallAndKeepsWhatDoesNotFit) {
  const auto pcm = Chirp(2, 44100, 20000);
  const std::string path = TempDir() + "lib_frames.mp3";
  VlmBeConfig c = BaseRecord(44100, kBeModeStereo);
  c.preset = kBePresetCbr;
  c.bitrate = 128;
  ASSERT_EQ(EncodeWithLame(c, pcm, path), "");
  const auto mp3 = ReadFile(path);

  // The block is zeroed and 16-byte aligned. InitMP3 must run before any DecodeMP3, since an
  // uninitialised block is refused (see GarbageNeverCrashes).
  alignas(16) unsigned char state[kMp3DecStateBytes] = {};
  InitMP3(state);
  // The whole file at once still yields one 1152-frame block per call; with a small output
  // the rest of a frame comes out on the following calls.
  std::vector<char> out(8192);
  int produced = 0;
  // The first call is given every byte but only parses the first header. Later calls pass nullptr
  // and 0 to drain input the decoder already holds.
  int r = DecodeMP3(state, mp3.data(), int(mp3.size()), out.data(), int(out.size()), &produced);
  EXPECT_EQ(r, kMp3DecNeedMore);  // the first header is reported before its frame
  int32_t seen = 0;
  // Reads the header-seen flag straight out of the state block as an int32 at its fixed offset.
  std::memcpy(&seen, state + kMp3DecHeaderSeenOffset, 4);
  EXPECT_NE(seen, 0);
  r = DecodeMP3(state, nullptr, 0, out.data(), int(out.size()), &produced);
  EXPECT_EQ(r, kMp3DecFrame);
  // 1152 samples × 2 channels × 2 bytes = 4608 bytes for one whole frame.
  EXPECT_EQ(produced, 1152 * 4);
  // With room for only 1000 bytes, the frame is cut, and the remaining 4608 − 1000 = 3608 bytes
  // come out on the next call.
  r = DecodeMP3(state, nullptr, 0, out.data(), 1000, &produced);
  EXPECT_EQ(r, kMp3DecFrame);
  EXPECT_EQ(produced, 1000);
  r = DecodeMP3(state, nullptr, 0, out.data(), 8192, &produced);
  EXPECT_EQ(r, kMp3DecFrame);
  EXPECT_EQ(produced, 1152 * 4 - 1000);
  ExitMP3(state);
}

TEST(Mp3DecoderLibrary, GarbageNeverCrashes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"empty", {}},
                             {"zeros", std::vector<uint8_t>(10000, 0)},
                             {"ones", std::vector<uint8_t>(10000, 0xff)},
                             {"syncs", {}}};
  // i % 3 gives FB, FF, FF repeated, bytes that keep looking like frame starts.
  for (int i = 0; i < 5000; ++i) cases[3].bytes.push_back(uint8_t(i % 3 ? 0xff : 0xfb));
  for (const auto& c : cases) {
    LibraryDecode d = DecodeWithLibrary(c.bytes);
    // Only bounded output and no crash are checked, not any particular result.
    EXPECT_TRUE(d.pcm.size() < 100000) << c.name;
  }
  // Calls on a block that was never initialised are refused.
  alignas(16) unsigned char state[kMp3DecStateBytes] = {};
  // produced starts at 5 so the check below proves a refused call resets it to 0.
  int produced = 5;
  char out[16];
  EXPECT_EQ(DecodeMP3(state, nullptr, 0, out, 16, &produced), kMp3DecError);
  EXPECT_EQ(produced, 0);
}

TEST(LameStyleLibrary, RefusesBadRecordsAndHandles) {
  uint32_t spc = 0, ob = 0;
  VlmBeStream s = 0;
  VlmBeConfig wrongKind = BaseRecord(44100, kBeModeStereo);
  // Each record below differs from a valid one in one field: the kind, an unknown preset number,
  // or CBR left with BaseRecord's zero bitrate.
  wrongKind.configKind = 0;
  EXPECT_NE(beInitStream(&wrongKind, &spc, &ob, &s), kBeErrSuccessful);
  VlmBeConfig badPreset = BaseRecord(44100, kBeModeStereo);
  badPreset.preset = 777;
  EXPECT_NE(beInitStream(&badPreset, &spc, &ob, &s), kBeErrSuccessful);
  VlmBeConfig cbrWithoutRate = BaseRecord(44100, kBeModeStereo);
  cbrWithoutRate.preset = kBePresetCbr;
  EXPECT_NE(beInitStream(&cbrWithoutRate, &spc, &ob, &s), kBeErrSuccessful);
  uint32_t produced = 0;
  uint8_t out[16];
  // 12345 was never returned by beInitStream, so it must be refused as a handle.
  EXPECT_EQ(beEncodeChunk(12345, 0, nullptr, out, &produced), uint32_t(kBeErrInvalidHandle));
  EXPECT_EQ(beCloseStream(12345), uint32_t(kBeErrInvalidHandle));
  VlmBeVersion v;
  beVersion(&v);
  EXPECT_EQ(v.engineMajor, 3);
}

// Every preset number of the interface is accepted and produces a decodable stream.
TEST(LameStyleLibrary, EveryPresetNumberEncodes) {
  const auto stereo = Chirp(2, 44100, 8000);
  const auto mono = Chirp(1, 44100, 8000);
  const int presets[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                         1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
  for (int preset : presets) {
    for (int channels : {1, 2}) {
      VlmBeConfig c = BaseRecord(44100, channels == 1 ? kBeModeMono : kBeModeJointStereo);
      c.preset = preset;
      c.bitrate = 128;
      // Only the average-bit-rate preset gets a target rate, in bit/s. All others leave it at 0.
      c.vbrAbrBps = preset == kBePresetAbr ? 128000 : 0;
      // The same file is reused for every preset and channel count, and each encoding rewrites it.
      const std::string path = TempDir() + "preset.mp3";
      ASSERT_EQ(EncodeWithLame(c, channels == 1 ? mono : stereo, path), "")
          << "preset " << preset << " channels " << channels;
      LibraryDecode d = DecodeWithLibrary(ReadFile(path));
      EXPECT_FALSE(d.error) << preset;
      EXPECT_GT(d.pcm.size(), 0u) << preset;
    }
  }
}

TEST(LameStyleLibrary, VbrRecordWritesInformationFrameWithTheLength) {
  const auto pcm = Chirp(2, 44100, 44100 * 2);
  const std::string path = TempDir() + "vbr.mp3";
  VlmBeConfig c = BaseRecord(44100, kBeModeStereo);
  c.preset = kBePresetMedium;
  ASSERT_EQ(EncodeWithLame(c, pcm, path), "");
  const auto mp3 = ReadFile(path);
  bool xing = false;
  // Only "Xing" counts here, unlike HasInfoFrame, because a VBR preset was chosen.
  for (size_t i = 0; i + 4 <= 64; ++i) xing |= !std::memcmp(&mp3[i], "Xing", 4);
  EXPECT_TRUE(xing);
  // A second header write without a newly closed stream has nothing to write.
  EXPECT_NE(beWriteVBRHeader(path.c_str()), uint32_t(kBeErrSuccessful));
}

// Level of the middle of a decoded stereo chirp (whose amplitude is constant), so that where
// each stream's audio starts does not matter.
double MiddleRmsDb(const std::vector<int16_t>& pcm) {
  // Frames 8000 to 38000 of interleaved stereo are values 16000 to 76000. A shorter stream returns
  // 0 and fails the comparison.
  constexpr size_t kFrom = 2 * 8000, kTo = 2 * 38000;
  if (pcm.size() < kTo) return 0;
  double sum = 0;
  for (size_t i = kFrom; i < kTo; ++i) sum += double(pcm[i]) * pcm[i];
  // The mean of the squared samples, in decibels.
  return 10 * std::log10(sum / double(kTo - kFrom));
}

// The average-bit-rate preset (custom rates of 128 kbit/s and more) is applied once, as
// libmp3lame's own preset for that rate: the stream is exactly as loud as the library's.
TEST(LameStyleLibrary, AverageBitRatePresetIsAsLoudAsTheLibrarysOwn) {
  const auto pcm = Chirp(2, 44100, 44100);
  for (uint32_t kbps : {128u, 192u, 320u}) {
    SCOPED_TRACE(kbps);
    VlmBeConfig c = BaseRecord(44100, kBeModeStereo);
    c.preset = kBePresetAbr;
    c.vbrAbrBps = kbps * 1000;
    const std::string path = TempDir() + "abr.mp3";
    ASSERT_EQ(EncodeWithLame(c, pcm, path), "");
    const LibraryDecode ours = DecodeWithLibrary(ReadFile(path));

    // The reference is encoded by libmp3lame itself with the rate given as the preset number, from
    // the same chirp and channel setup.
    lame_global_flags* lame = velmo::codecs::NewQuietLame();
    ASSERT_NE(lame, nullptr);
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, 44100);
    lame_set_mode(lame, STEREO);
    lame_set_preset(lame, int(kbps));
    ASSERT_GE(lame_init_params(lame), 0);
    // The buffer is sized for the worst case over all frames, so one encode call plus the flush
    // fit into it.
    std::vector<uint8_t> mp3(velmo::codecs::WorstCaseOutputBytes(pcm.size() / 2));
    int n = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()),
                                           int(pcm.size() / 2), mp3.data(), int(mp3.size()));
    ASSERT_GE(n, 0);
    // The flush writes after the n bytes already produced, and the vector is then cut to n + m.
    const int m = lame_encode_flush(lame, mp3.data() + n, int(mp3.size()) - n);
    ASSERT_GE(m, 0);
    mp3.resize(size_t(n + m));
    lame_close(lame);
    const LibraryDecode reference = DecodeWithLibrary(mp3);

    ASSERT_FALSE(ours.error);
    ASSERT_FALSE(reference.error);
    // The two middle levels must agree within 0.05 dB.
    EXPECT_NEAR(MiddleRmsDb(ours.pcm), MiddleRmsDb(reference.pcm), 0.05);
  }
}

// ---- libgogo ----

struct MemoryInput {
  // pos is how far ReadMemory has consumed bytes.
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};
// The read callback receives no context pointer, so it finds its input through this global.
// EncodeWithGogo sets it before each encoding.
MemoryInput* gInput = nullptr;

// Once every byte is consumed it returns -1. Otherwise it copies what fits and zero-fills the rest
// of the request. Example: with 10 bytes left and a length of 4096, it copies 10 and zeroes 4086,
// and the next call returns -1.
int32_t ReadMemory(void* buffer, uint32_t length) {
  if (gInput->pos >= gInput->bytes.size()) return -1;
  size_t n = std::min<size_t>(length, gInput->bytes.size() - gInput->pos);
  std::memcpy(buffer, gInput->bytes.data() + gInput->pos, n);
  std::memset(static_cast<uint8_t*>(buffer) + n, 0, length - n);
  gInput->pos += n;
  return 0;
}

MERET EncodeWithGogo(MemoryInput& input, uint32_t bits, uint32_t rate, uint32_t channels,
                     const std::string& path, int bitrate) {
  gInput = &input;
  std::remove(path.c_str());  // the library never writes over an existing file
  MERET r = MPGE_initializeWork();
  if (r != ME_NOERR) return r;
  // The fields are the callback, an unknown total size, sample width, rate and channel count.
  GogoInputRecord rec{ReadMemory, MC_INPUTSIZE_UNKNOWN, bits, rate, channels};
  MPGE_setConfigure(MC_INPUTFILE, MC_INPDEV_USERFUNC, reinterpret_cast<UPARAM>(&rec));
  MPGE_setConfigure(MC_OUTPUTFILE, MC_OUTDEV_FILE, reinterpret_cast<UPARAM>(path.c_str()));
  MPGE_setConfigure(MC_INPFREQ, rate, 0);
  MPGE_setConfigure(MC_OUTFREQ, rate, 0);
  MPGE_setConfigure(MC_ENCODEMODE, channels == 1 ? MC_MODE_MONO : MC_MODE_JOINT, 0);
  MPGE_setConfigure(MC_BITRATE, UPARAM(bitrate), 0);
  MPGE_setConfigure(MC_ENCODEQUALITY, 5, 0);
  r = MPGE_detectConfigure();
  if (r == ME_NOERR) {
    // Frames are processed until the library reports anything but ME_NOERR; only closeCoder's
    // result is returned then. endCoder runs even when detectConfigure failed, which lets the next
    // encoding start.
    while (MPGE_processFrame() == ME_NOERR) {
    }
    r = MPGE_closeCoder();
  }
  MPGE_endCoder();
  return r;
}

TEST(GogoLibrary, EncodesEveryInputWidthAlignedLikeTheOtherLibrary) {
  const auto pcm = Chirp(2, 44100, 44100);
  struct Case {
    uint32_t bits;
  };
  // Every width carries the same 16-bit sample. 8-bit keeps only the high byte plus 128, unsigned.
  // The wider ones put their lowest byte(s) below the 16-bit value, little-endian.
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    MemoryInput input;
    for (int16_t s : pcm) {
      int32_t v = s;
      switch (bits) {
        case 8: input.bytes.push_back(uint8_t((v >> 8) + 128)); break;
        case 16: input.bytes.push_back(uint8_t(v)); input.bytes.push_back(uint8_t(v >> 8)); break;
        case 24:
          input.bytes.insert(input.bytes.end(), {0x80, uint8_t(v), uint8_t(v >> 8)});
          break;
        default:
          input.bytes.insert(input.bytes.end(), {0, 0x80, uint8_t(v), uint8_t(v >> 8)});
      }
    }
    const std::string path = TempDir() + "gogo.mp3";
    ASSERT_EQ(EncodeWithGogo(input, bits, 44100, 2, path, 160), uint32_t(ME_NOERR)) << bits;
    const auto mp3 = ReadFile(path);
    EXPECT_TRUE(HasInfoFrame(mp3)) << bits;
    LibraryDecode d = DecodeWithLibrary(mp3);
    ASSERT_FALSE(d.error);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(BestLag(pcm, d.pcm, 2, 3000), kCodecDelay) << bits;
    // The 8-bit case keeps only the high byte, so a lower correlation is accepted.
    EXPECT_GT(CorrelationAt(pcm, d.pcm, 2, kCodecDelay), bits == 8 ? 0.9 : 0.98) << bits;
  }
}

TEST(GogoLibrary, OneEncodingAtATimeAndBadInputRefused) {
  ASSERT_EQ(MPGE_initializeWork(), uint32_t(ME_NOERR));
  // A second initialisation is refused while the first is still active.
  EXPECT_NE(MPGE_initializeWork(), uint32_t(ME_NOERR));
  // No input record: refused before anything is created.
  EXPECT_NE(MPGE_detectConfigure(), uint32_t(ME_NOERR));
  // A 12-bit width is not accepted, which gives ME_WAVETYPE_ERR at detectConfigure.
  GogoInputRecord rec{ReadMemory, MC_INPUTSIZE_UNKNOWN, 12, 44100, 2};
  MPGE_setConfigure(MC_INPUTFILE, MC_INPDEV_USERFUNC, reinterpret_cast<UPARAM>(&rec));
  const std::string path = TempDir() + "never.mp3";
  MPGE_setConfigure(MC_OUTPUTFILE, MC_OUTDEV_FILE, reinterpret_cast<UPARAM>(path.c_str()));
  EXPECT_EQ(MPGE_detectConfigure(), uint32_t(ME_WAVETYPE_ERR));
  EXPECT_EQ(MPGE_endCoder(), uint32_t(ME_NOERR));
  // The output cannot be created: refused, and the next encoding can start.
  MemoryInput input;
  // The input stays empty because the output folder does not exist. Failure is reported before any
  // frame is read.
  EXPECT_EQ(EncodeWithGogo(input, 16, 44100, 2, "/nonexistent-dir/x.mp3", 128),
            uint32_t(ME_OUTFILE_NOFOUND));
  uint32_t version = 0;
  char text[260];
  EXPECT_EQ(MPGE_getVersion(&version, text), uint32_t(ME_NOERR));
  EXPECT_NE(std::string(text).find("libgogo"), std::string::npos);
}

}  // namespace
}  // namespace velmo::mp3test
