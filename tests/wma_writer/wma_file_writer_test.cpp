// The FFmpeg-backed writer: files that FFmpeg plays, at the chosen bit rate and length, with
// the attributes where ffprobe finds them; input widths; state errors; and sink failures
// (a file size limit stands in for a full disk) reported through the status callback.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/text.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/wma_writer/wma_writer_test_support.h"
#include "wma/wma_file_writer.h"

namespace velmo::wma {
namespace {

using testsupport::RunProgram;
using testsupport::ScratchDir;
using wmatest::DecodedFrames;
using wmatest::FileSizeLimit;
using wmatest::Probe;

// Fixed seed 7 so every test in this file writes the same noise for a given width, channel count
// and length.
std::vector<uint8_t> Pcm(unsigned bits, unsigned channels, size_t frames) {
  return testsupport::NoisySweepPcm(bits, channels, frames, 7);
}

// Writes `pcm` in blocks through a writer set up for `bitrate`.
com::HRESULT WriteFile(const std::u16string& path, const engine::PcmFormat& input, uint32_t bitrate,
                       const std::vector<uint8_t>& pcm, const std::vector<AsfTextAttribute>& attributes = {},
                       size_t block = 4096) {
  // The catalog holds the encoder's own format list; a bit rate, channel count and sample rate
  // that list lacks ends the call with the search's status before any writer exists.
  ListCatalog catalog(WmaEncoderFormats());
  const ProfileResult profile = BuildCbrProfile(catalog, bitrate, input.channels, input.samplesPerSec, kProfileVersion9);
  if (profile.status != com::S_OK) return profile.status;
  WmaFileWriter w;
  // Each later step runs only while everything before it succeeded, so the first failing call's
  // status is the one returned. The order matches what the state test requires: profile before
  // input format, and attributes and file name before BeginWriting.
  com::HRESULT hr = w.SetOutputFilename(path.c_str());
  if (hr == com::S_OK) hr = w.SetProfile(profile.profile);
  if (hr == com::S_OK) hr = w.SetInputFormat(0, input);
  for (const auto& a : attributes) {
    if (hr == com::S_OK) hr = w.SetAttribute(0, a.name, a.value);
  }
  if (hr == com::S_OK) hr = w.BeginWriting();
  uint64_t time = 0;
  for (size_t at = 0; hr == com::S_OK && at < pcm.size(); at += block) {
    const size_t n = std::min(block, pcm.size() - at);
    hr = w.WriteSample(0, time, pcm.data() + at, static_cast<uint32_t>(n));
    // Time grows by a fixed 10000 per block whatever the block's length. It only has to keep
    // moving forward; the length checks below rely on the amount of input, not on these times.
    time += 10000;
  }
  if (hr == com::S_OK) hr = w.EndWriting();
  return hr;
}

TEST(WmaFileWriter, FilesPlayAtTheirBitRateAndLength) {
  if (!testsupport::HaveTool("ffprobe") || !testsupport::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg tools missing";
  struct Case {
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t bitrate;
    size_t block;
  };
  const Case cases[] = {
      {44100, 2, 16, 128000, 4096}, {44100, 2, 16, 320000, 1000},  // blocks splitting frames
      {48000, 2, 24, 192000, 6000}, {22050, 1, 8, 32000, 333},     {44100, 1, 32, 64000, 8192},
      {8000, 1, 16, 32000, 4096},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const auto input = engine::MakePcmFormat(c.channels, c.rate, c.bits);
    // Half again the rate gives 1.5 s: 66150 frames at 44.1 kHz, 33075 at 22.05 kHz, 12000 at 8
    // kHz.
    const size_t frames = c.rate * 3 / 2;  // 1.5 s
    ASSERT_EQ(WriteFile(dir.wide("a.wma"), input, c.bitrate, Pcm(c.bits, c.channels, frames), {}, c.block), com::S_OK)
        << c.rate << " " << c.bits;
    auto info = Probe(dir.str("a.wma"), "stream=codec_name,sample_rate,channels,bit_rate:format=duration");
    EXPECT_EQ(info["codec_name"], "wmav2");
    EXPECT_EQ(info["sample_rate"], std::to_string(c.rate));
    EXPECT_EQ(info["channels"], std::to_string(c.channels));
    // Compared as a difference in bit/s, so both too high and too low fail; the stream is expected
    // to be wmav2 at the requested layout.
    EXPECT_LT(std::abs(std::stol(info["bit_rate"]) - long{c.bitrate}), 250) << info["bit_rate"];
    // The header gives the length of the input, not of the whole frames that hold it.
    EXPECT_NEAR(std::stod(info["duration"]), 1.5, 0.001);
    const long frameLength = static_cast<long>(WmaFrameLength(c.rate));
    const long decoded = DecodedFrames(dir.str("a.wma"), c.channels);
    // Decoding returns whole codec frames, so the decoded count may exceed the input but by no
    // more than two frame lengths for this rate.
    EXPECT_GE(decoded, static_cast<long>(frames));
    EXPECT_LE(decoded, static_cast<long>(frames) + 2 * frameLength);
  }
}

// Decoded audio starts with the input's first sample and holds all of it (the ffmpeg program's
// own files lose the first and the last frame's worth).
TEST(WmaFileWriter, DecodedAudioLinesUpWithTheInput) {
  if (!testsupport::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ScratchDir dir;
  const auto chirp = testsupport::Chirp(2, 44100, 30000);
  ASSERT_EQ(WriteFile(dir.wide("c.wma"), engine::MakePcmFormat(2, 44100, 16), 192000, testsupport::Bytes16(chirp)),
            com::S_OK);
  // ffmpeg writes the decoded audio as raw 16-bit little-endian samples to stdout, which Samples16
  // turns back into interleaved values.
  const auto r = RunProgram({"ffmpeg", "-v", "error", "-i", dir.str("c.wma"), "-f", "s16le", "-"});
  ASSERT_EQ(r.status, 0);
  const auto decoded = testsupport::Samples16(std::vector<uint8_t>(r.out.begin(), r.out.end()));
  // Searching lags up to 4096 and requiring the best one to be 0 shows no leading delay; the
  // correlation then checks the content itself at that lag.
  EXPECT_EQ(testsupport::BestLag(chirp, decoded, 2, 4096), 0);
  EXPECT_GT(testsupport::CorrelationAt(chirp, decoded, 2, 0), 0.99);
  ASSERT_GE(decoded.size(), chirp.size());
  // The end too: the last 1000 frames.
  const std::vector<int16_t> tail(chirp.end() - 2000, chirp.end());
  // Starts at the same sample offset as the input's last 2000 values, so a missing or shifted end
  // lowers this correlation.
  const std::vector<int16_t> decodedTail(decoded.begin() + (chirp.size() - 2000), decoded.end());
  EXPECT_GT(testsupport::CorrelationAt(tail, decodedTail, 2, 0), 0.99);
}

TEST(WmaFileWriter, AttributesLandWhereTaggersLook) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  ScratchDir dir;
  const std::vector<AsfTextAttribute> attributes{
      {u"Title", u"Señor 父 Ωμέγα"},      {u"Author", u"Кайзерс"},         {u"WM/AlbumTitle", u"アルバム"},
      {u"WM/Genre", u"Рок"},             {u"WM/Year", u"2006"},           {u"WM/TrackNumber", u"6/15"},
      {u"Description", u"שלום 🎵"},      {u"Copyright", u"© Ünïcode"},    {u"WM/PromotionURL", u"https://x.example/ü"},
      {u"WM/Encoder", u"Velmora Audio Converter 3.12"},
  };
  ASSERT_EQ(WriteFile(dir.wide("t.wma"), engine::MakePcmFormat(2, 44100, 16), 128000, Pcm(16, 2, 44100), attributes),
            com::S_OK);
  auto tags = Probe(dir.str("t.wma"), "format_tags");
  // ffprobe's names for the content description and the known extended names.
  const std::map<std::string, std::string> want{
      {"TAG:title", "Señor 父 Ωμέγα"},   {"TAG:artist", "Кайзерс"},  {"TAG:album", "アルバム"},
      {"TAG:genre", "Рок"},             {"TAG:WM/Year", "2006"},    {"TAG:track", "6/15"},
      {"TAG:comment", "שלום 🎵"},       {"TAG:copyright", "© Ünïcode"},
      {"TAG:WM/PromotionURL", "https://x.example/ü"}, {"TAG:WM/Encoder", "Velmora Audio Converter 3.12"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(tags[key], value) << key;
  EXPECT_EQ(tags.size(), want.size()) << "no placeholder or duplicate left";
  // One second of input is 44100 frames, so the decoded audio must be longer than that.
  EXPECT_EQ(DecodedFrames(dir.str("t.wma"), 2) > 44100, true);
}

TEST(WmaFileWriter, OnlyContentFieldsOrOnlyOthers) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  // Covers a lone content-description field, a lone extended field, no attributes at all, and a
  // 30000-unit Description; the tag count must equal the attribute count each time.
  for (const std::vector<AsfTextAttribute>& attrs :
       {std::vector<AsfTextAttribute>{{u"Title", u"a"}}, std::vector<AsfTextAttribute>{{u"WM/Year", u"1"}},
        std::vector<AsfTextAttribute>{}, std::vector<AsfTextAttribute>{{u"Description", std::u16string(30000, u'я')}}}) {
    ScratchDir dir;
    ASSERT_EQ(WriteFile(dir.wide("o.wma"), engine::MakePcmFormat(2, 44100, 16), 64000, Pcm(16, 2, 8000), attrs), com::S_OK);
    auto tags = Probe(dir.str("o.wma"), "format_tags");
    EXPECT_EQ(tags.size(), attrs.size());
    EXPECT_GT(DecodedFrames(dir.str("o.wma"), 2), 0);
  }
}

TEST(WmaFileWriter, AHeaderFullOfLongAttributes) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  // The title plus the 14 names XA to XN make 15 values of the maximum length, the most the state
  // test below lets one writer take.
  std::vector<AsfTextAttribute> attrs{{u"Title", std::u16string(kMaxAttributeUnits, u'т')}};
  for (char16_t c = u'A'; c < u'A' + 14; ++c) attrs.push_back({u"X" + std::u16string(1, c), std::u16string(kMaxAttributeUnits, c)});
  ScratchDir dir;
  ASSERT_EQ(WriteFile(dir.wide("l.wma"), engine::MakePcmFormat(2, 44100, 16), 128000, Pcm(16, 2, 4410), attrs), com::S_OK);
  auto tags = Probe(dir.str("l.wma"), "format_tags");
  EXPECT_EQ(tags.size(), attrs.size());
  // 'A' + 13 is 'N', so this checks the last attribute added survived in full.
  EXPECT_EQ(tags["TAG:XN"], std::string(kMaxAttributeUnits, 'N'));
  // Each 'т' is one UTF-16 unit but two UTF-8 bytes, so ffprobe's text is twice kMaxAttributeUnits
  // long.
  EXPECT_EQ(tags["TAG:title"].size(), kMaxAttributeUnits * 2);  // two UTF-8 bytes each
  EXPECT_GT(DecodedFrames(dir.str("l.wma"), 2), 4410);
}

TEST(WmaFileWriter, RefusesCallsOutOfOrderAndInputsItCannotTake) {
  ScratchDir dir;
  WmaFileWriter w;
  const auto input = engine::MakePcmFormat(2, 44100, 16);
  uint32_t count = 9;
  // Before a profile is set, these calls are refused as out of order; count is preset to 9 so that
  // writing it can be seen.
  EXPECT_EQ(w.GetInputCount(&count), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.SetInputFormat(0, input), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.BeginWriting(), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.WriteSample(0, 0, "x", 1), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.EndWriting(), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.SetOutputFilename(u""), com::E_INVALIDARG);
  ListCatalog catalog(WmaEncoderFormats());
  const auto profile = BuildCbrProfile(catalog, 128000, 2, 44100, kProfileVersion9).profile;
  ASSERT_EQ(w.SetProfile(profile), com::S_OK);
  // Once the profile is set, the writer reports one input.
  EXPECT_EQ(w.GetInputCount(&count), com::S_OK);
  EXPECT_EQ(count, 1u);
  // The input must match the profile's channel count (2) and rate (44100) and be integer PCM;
  // 12-bit samples are refused, while the playback test uses 8, 16, 24 and 32.
  EXPECT_EQ(w.SetInputFormat(0, engine::MakePcmFormat(1, 44100, 16)), com::E_INVALIDARG);
  EXPECT_EQ(w.SetInputFormat(0, engine::MakePcmFormat(2, 48000, 16)), com::E_INVALIDARG);
  EXPECT_EQ(w.SetInputFormat(0, engine::MakePcmFormat(2, 44100, 12)), com::E_INVALIDARG);
  auto f = input;
  f.formatTag = engine::kWaveFormatIeeeFloat;
  EXPECT_EQ(w.SetInputFormat(0, f), com::E_INVALIDARG);
  EXPECT_EQ(w.SetAttribute(0, u"Title", std::u16string(kMaxAttributeUnits + 1, u'a')), com::E_INVALIDARG);
  // Only stream 0 exists, so stream 1 is refused even with a valid value.
  EXPECT_EQ(w.SetAttribute(1, u"Title", u"a"), com::E_INVALIDARG);
  // The attributes together stay within what the header's placeholder can reserve.
  const std::u16string longest(kMaxAttributeUnits, u'v');
  com::HRESULT filled = com::S_OK;
  int taken = 0;
  // taken is incremented after the failing call as well, so it counts the call that failed: XA to
  // XO succeed and XP is refused.
  for (; taken < 40 && filled == com::S_OK; ++taken) {
    filled = w.SetAttribute(0, u"X" + std::u16string(1, static_cast<char16_t>(u'A' + taken)), longest);
  }
  EXPECT_EQ(filled, com::E_INVALIDARG);
  EXPECT_EQ(taken, 16);  // 15 values of 64 KiB fit in 1 MiB with their names, the 16th does not
  // Replacing XA with a short value shrinks the total, so the same name is accepted again after
  // the limit was hit.
  EXPECT_EQ(w.SetAttribute(0, u"XA", u"short again"), com::S_OK);  // replacing one still works
  ASSERT_EQ(w.SetInputFormat(0, input), com::S_OK);
  // The input format is now valid, so BeginWriting is refused only because the file name is
  // missing.
  EXPECT_EQ(w.BeginWriting(), NS_E_INVALID_REQUEST);  // no file name yet
  ASSERT_EQ(w.SetOutputFilename(dir.wide("s.wma").c_str()), com::S_OK);
  ASSERT_EQ(w.BeginWriting(), com::S_OK);
  EXPECT_EQ(w.SetAttribute(0, u"Title", u"late"), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w.SetProfile(profile), NS_E_INVALID_REQUEST);
  // Four bytes are one 16-bit stereo frame.
  EXPECT_EQ(w.WriteSample(0, 100, "abcd", 4), com::S_OK);
  EXPECT_EQ(w.WriteSample(0, 50, "abcd", 4), com::E_INVALIDARG);  // time going back
  EXPECT_EQ(w.EndWriting(), com::S_OK);
}

TEST(WmaFileWriter, DoesNotReplaceAFileThatAppearedAtThePath) {
  ScratchDir dir;
  ASSERT_TRUE(testsupport::WriteText(dir.str("x.wma"), "keep"));
  WmaFileWriter w;
  ListCatalog catalog(WmaEncoderFormats());
  ASSERT_EQ(w.SetOutputFilename(dir.wide("x.wma").c_str()), com::S_OK);
  ASSERT_EQ(w.SetProfile(BuildCbrProfile(catalog, 128000, 2, 44100, kProfileVersion9).profile), com::S_OK);
  ASSERT_EQ(w.SetInputFormat(0, engine::MakePcmFormat(2, 44100, 16)), com::S_OK);
  // The existing file makes BeginWriting fail with a negative status, and its contents must still
  // read "keep".
  EXPECT_LT(w.BeginWriting(), 0);
  EXPECT_EQ(testsupport::ReadText(dir.str("x.wma")), "keep");
}

// Records what the sink reports.
class RecordingCallback final : public com::Object<com::Facet<IWMStatusCallback, IID_IWMStatusCallback>> {
 public:
  // Only WMT_ERROR reports are kept, but the context of every call is recorded, so lastContext
  // shows that Advise's context reaches the sink's calls.
  com::HRESULT OnStatus(WMT_STATUS status, com::HRESULT hr, WMT_ATTR_DATATYPE, uint8_t*, void* context) override {
    if (status == WMT_ERROR) errors.push_back(hr);
    lastContext = context;
    return com::S_OK;
  }
  std::vector<com::HRESULT> errors;
  void* lastContext = nullptr;
};

TEST(WmaFileWriter, SinkFailuresGoToTheCallbackAndEndTheFile) {
  ScratchDir dir;
  // Allocated with new and given up with Release at the end rather than deleted, as a COM object.
  auto* callback = new RecordingCallback;
  WmaFileWriter w;
  ListCatalog catalog(WmaEncoderFormats());
  ASSERT_EQ(w.SetOutputFilename(dir.wide("full.wma").c_str()), com::S_OK);
  // 320 kbit/s is 40000 bytes per second, so eight one-second writes give about 320 KB against a
  // 100 KiB limit.
  ASSERT_EQ(w.SetProfile(BuildCbrProfile(catalog, 320000, 2, 44100, kProfileVersion9).profile), com::S_OK);
  ASSERT_EQ(w.SetInputFormat(0, engine::MakePcmFormat(2, 44100, 16)), com::S_OK);
  int context = 0;
  const auto pcm = Pcm(16, 2, 44100);
  {
    FileSizeLimit limit(100 * 1024);
    ASSERT_EQ(w.BeginWriting(), com::S_OK);
    // Advise comes after BeginWriting, so the failure must still be reported to a callback that
    // joined once writing began.
    ASSERT_EQ(w.Sink().Advise(callback, &context), com::S_OK);
    uint64_t time = 0;
    for (int second = 0; second < 8; ++second) {
      // Samples are taken; the failure arrives through the callback.
      EXPECT_EQ(w.WriteSample(0, time, pcm.data(), static_cast<uint32_t>(pcm.size())), com::S_OK);
      // Each write holds 44100 frames, one second, and 10000000 per second means times in 100-ns
      // units.
      time += 10000000;
    }
    // The sink's failure is returned by EndWriting, and the callback must have received it exactly
    // once.
    EXPECT_EQ(w.EndWriting(), kFileTooLarge);
  }
  ASSERT_EQ(callback->errors.size(), 1u);
  EXPECT_EQ(callback->errors[0], kFileTooLarge);
  EXPECT_EQ(callback->lastContext, &context);
  EXPECT_EQ(w.Sink().Unadvise(callback, &context), com::S_OK);
  // The pair was removed by the first Unadvise, so removing it again is refused.
  EXPECT_EQ(w.Sink().Unadvise(callback, &context), com::E_INVALIDARG);
  callback->Release();
}

}  // namespace
}  // namespace velmo::wma
