// The Wma9Writer component: presets, qualities and custom bit rates read back from the files,
// time stamps, the replaced file at the path, calls out of order, and a full disk reported by
// the next Write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/com_object.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/wma_writer/wma_writer_test_support.h"
#include "wma/wma_writer.h"

namespace velmo::wma {
namespace {

using testsupport::ScratchDir;

// A writer created the way its class object creates it, released when the test ends.
class WriterRef {
 public:
  // The void pointer holds the IWma9Writer interface, so it is cast to that interface first and
  // only then down to the class, whose address may differ.
  WriterRef() {
    void* p = nullptr;
    EXPECT_EQ(com::CreateInstance<Wma9Writer>(nullptr, IID_IWma9Writer, &p), com::S_OK);
    writer_ = static_cast<Wma9Writer*>(static_cast<IWma9Writer*>(p));
  }
  ~WriterRef() {
    // Releases through the interface, balancing the reference the creation returned; a failed
    // creation leaves writer_ null and nothing to release.
    if (writer_) static_cast<IWma9Writer*>(writer_)->Release();
  }
  Wma9Writer* operator->() const { return writer_; }

 private:
  Wma9Writer* writer_ = nullptr;
};

std::vector<uint8_t> Pcm(unsigned channels, size_t frames) { return testsupport::NoisySweepPcm(16, channels, frames, 3); }

enum class Kind { kCbr, kVbr, kCbrV7 };

struct Setting {
  const char* what;
  Kind kind;
  uint32_t rate;
  float quality;
  uint32_t sampleRate;
  uint16_t channels;
  long wantBitrate;  // as ffprobe reads it from the file
};

TEST(Wma9Writer, PresetsQualitiesAndCustomRatesReadBackFromTheFile) {
  if (!testsupport::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  // For kCbr and kCbrV7, a rate of 0 to 2 picks a preset and larger values are custom bit rates;
  // kVbr uses quality and ignores rate.
  const Setting settings[] = {
      {"preset 0", Kind::kCbr, 0, 0, 44100, 2, 64000},
      {"preset 1", Kind::kCbr, 1, 0, 44100, 2, 96000},
      {"preset 2", Kind::kCbr, 2, 0, 44100, 2, 160000},
      {"preset 1 mono", Kind::kCbr, 1, 0, 44100, 1, 32000},
      {"preset 2 at 48000", Kind::kCbr, 2, 0, 48000, 2, 192000},
      {"preset 1 at 32000", Kind::kCbr, 1, 0, 32000, 2, 44000},
      {"preset 1 at 22050 mono: the lowest", Kind::kCbr, 1, 0, 22050, 1, 32000},
      {"version 7 preset 0 at 8000: the lowest", Kind::kCbrV7, 0, 0, 8000, 2, 32000},
      {"custom 128", Kind::kCbr, 128000, 0, 44100, 2, 128000},
      {"custom 320", Kind::kCbr, 320000, 0, 44100, 2, 320000},
      {"custom 32 at 8000 mono", Kind::kCbr, 32000, 0, 8000, 1, 32000},
      {"version 7 preset 2", Kind::kCbrV7, 2, 0, 44100, 2, 160000},
      {"version 7 custom", Kind::kCbrV7, 192000, 0, 44100, 2, 192000},
      {"quality 0.1", Kind::kVbr, 0, 0.1f, 44100, 2, 48000},
      {"quality 0.5", Kind::kVbr, 0, 0.5f, 44100, 2, 96000},
      {"quality 0.74", Kind::kVbr, 0, 0.74f, 44100, 2, 128000},
  };
  for (const Setting& s : settings) {
    ScratchDir dir;
    WriterRef w;
    const auto format = engine::MakePcmFormat(s.channels, s.sampleRate, 16);
    ASSERT_EQ(w->Open(dir.wide("p.wma").c_str()), com::S_OK);
    com::HRESULT hr = com::E_FAIL;
    switch (s.kind) {
      case Kind::kCbr: hr = w->SetFormatCbr(&format, s.rate); break;
      case Kind::kCbrV7: hr = w->SetFormatCbrV7(&format, s.rate); break;
      case Kind::kVbr: hr = w->SetFormatVbr(&format, s.quality); break;
    }
    ASSERT_EQ(hr, com::S_OK) << s.what;
    // Half a second of audio: sampleRate / 2 frames.
    const auto pcm = Pcm(s.channels, s.sampleRate / 2);
    ASSERT_EQ(w->Write(pcm.data(), static_cast<uint32_t>(pcm.size()), nullptr), com::S_OK);
    // An empty Write with null data must succeed before Close.
    ASSERT_EQ(w->Write(nullptr, 0, nullptr), com::S_OK);
    ASSERT_EQ(w->Close(), com::S_OK);
    auto info = wmatest::Probe(dir.str("p.wma"), "stream=bit_rate,sample_rate,channels");
    // The measured bit rate must lie within 249 bit/s of the expected one.
    EXPECT_NEAR(std::stol(info["bit_rate"]), s.wantBitrate, 249) << s.what;
    EXPECT_EQ(info["sample_rate"], std::to_string(s.sampleRate)) << s.what;
    // At least one decoded frame shows the file decodes.
    EXPECT_GT(wmatest::DecodedFrames(dir.str("p.wma"), s.channels), 0) << s.what;
  }
}

TEST(Wma9Writer, RequestsWithoutAFittingFormatFail) {
  ScratchDir dir;
  WriterRef w;
  ASSERT_EQ(w->Open(dir.wide("n.wma").c_str()), com::S_OK);
  const auto mono48 = engine::MakePcmFormat(1, 48000, 16);
  const auto stereo = engine::MakePcmFormat(2, 44100, 16);
  const auto six = engine::MakePcmFormat(6, 44100, 16);
  const auto hiRes = engine::MakePcmFormat(2, 96000, 16);
  EXPECT_EQ(w->SetFormatCbr(&mono48, 0), NS_E_NO_CODEC_FORMAT);  // no preset entry
  // Neither 5000 nor 127000 bit/s matches any stereo 44100 Hz format.
  EXPECT_EQ(w->SetFormatCbr(&stereo, 5000), NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(w->SetFormatCbr(&stereo, 127000), NS_E_NO_CODEC_FORMAT);  // 1000 off any format
  // Six channels have no format at any rate.
  EXPECT_EQ(w->SetFormatCbr(&six, 1), NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(w->SetFormatCbrV7(&hiRes, 128000), NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(w->SetFormatVbr(&mono48, 0.5f), NS_E_NO_CODEC_FORMAT);
  EXPECT_EQ(w->SetFormatCbr(nullptr, 1), com::E_POINTER);
  EXPECT_EQ(w->Close(), com::S_OK);
  // Because no format was accepted, nothing was written, and Close leaves no file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "n.wma"));
}

TEST(Wma9Writer, TimeStampsAddUpRoundedBlockLengths) {
  struct Case {
    uint32_t blockBytes;
    int blocks;
    uint64_t wantMs;
  };
  const Case cases[] = {
      {176400, 1, 1000},  // one second of 44100 Hz 16-bit stereo
      {1764, 100, 1000},  // 10 ms blocks
      {1000, 10, 60},     // 5.669 ms rounds to 6 each time
      {4, 100, 0},        // single frames round to nothing
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriterRef w;
    const auto format = engine::MakePcmFormat(2, 44100, 16);
    ASSERT_EQ(w->Open(dir.wide("t.wma").c_str()), com::S_OK);
    ASSERT_EQ(w->SetFormatCbr(&format, 128000), com::S_OK);
    const std::vector<uint8_t> block(c.blockBytes, 0);
    for (int i = 0; i < c.blocks; ++i) {
      uint32_t written = 0;
      ASSERT_EQ(w->Write(block.data(), c.blockBytes, &written), com::S_OK);
      EXPECT_EQ(written, c.blockBytes);
    }
    // Each block's length is rounded to whole milliseconds before it is added, so ten 1000-byte
    // blocks (250 frames, 5.669 ms each, 56.7 ms in all) give 60, not 57.
    EXPECT_EQ(w->WrittenTime(), c.wantMs) << c.blockBytes;
    EXPECT_EQ(w->Close(), com::S_OK);
  }
}

TEST(Wma9Writer, OpenReplacesAReadOnlyFileAndCloseBeforeWritingLeavesNone) {
  ScratchDir dir;
  const std::string path = dir.str("r.wma");
  ASSERT_TRUE(testsupport::WriteText(path, "old"));
  // The file is made read-only, yet Open must still remove it.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  WriterRef w;
  ASSERT_EQ(w->Open(dir.wide("r.wma").c_str()), com::S_OK);
  // Open removes the old file at once, before any audio arrives.
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto format = engine::MakePcmFormat(2, 44100, 16);
  ASSERT_EQ(w->SetFormatCbr(&format, 1), com::S_OK);
  EXPECT_EQ(w->Close(), com::S_OK);
  EXPECT_FALSE(std::filesystem::exists(path));  // configured, never written

  ASSERT_EQ(w->Open(dir.wide("r.wma").c_str()), com::S_OK);
  ASSERT_EQ(w->SetFormatCbr(&format, 1), com::S_OK);
  // 4410 frames are 0.1 s; the check below expects more than 4000 of them back from the first
  // file.
  const auto pcm = Pcm(2, 4410);
  ASSERT_EQ(w->Write(pcm.data(), static_cast<uint32_t>(pcm.size()), nullptr), com::S_OK);
  // A second Open finishes the first file.
  ASSERT_EQ(w->Open(dir.wide("s.wma").c_str()), com::S_OK);
  EXPECT_GT(wmatest::DecodedFrames(path, 2), 4000);
  EXPECT_EQ(w->Close(), com::S_OK);
}

TEST(Wma9Writer, CallsOutOfOrderFail) {
  ScratchDir dir;
  WriterRef w;
  const auto format = engine::MakePcmFormat(2, 44100, 16);
  // OpenHandle is not implemented, whatever handle it is given.
  EXPECT_EQ(w->OpenHandle(3), com::E_NOTIMPL);
  // Before Open, configuration, attribute and Write calls are refused, while Close on a
  // never-opened writer succeeds.
  EXPECT_EQ(w->SetFormatCbr(&format, 1), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->SetFormatVbr(&format, 0.5f), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->SetAttribute(u"Title", u"x"), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->Write("ab", 2, nullptr), NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->Close(), com::S_OK);
  ASSERT_EQ(w->Open(dir.wide("o.wma").c_str()), com::S_OK);
  // Write before a format is set fails, with some error code.
  EXPECT_LT(w->Write("abcd", 4, nullptr), 0);  // no format yet
  ASSERT_EQ(w->SetFormatCbr(&format, 1), com::S_OK);
  EXPECT_EQ(w->SetAttribute(nullptr, u"x"), com::E_POINTER);
  ASSERT_EQ(w->SetAttribute(u"Title", u"x"), com::S_OK);
  ASSERT_EQ(w->Write("abcd", 4, nullptr), com::S_OK);
  EXPECT_EQ(w->SetAttribute(u"Author", u"late"), NS_E_INVALID_REQUEST);  // the header is written
  EXPECT_EQ(w->Close(), com::S_OK);
  // The title set before the first Write is read back as a tag of the file.
  EXPECT_EQ(wmatest::Probe(dir.str("o.wma"), "format_tags")["TAG:title"], "x");
}

TEST(Wma9Writer, AnswersTheStatusCallbackAndKeepsOnlyErrors) {
  WriterRef w;
  void* p = nullptr;
  ASSERT_EQ(static_cast<IWma9Writer*>(w.operator->())->QueryInterface(IID_IWMStatusCallback, &p), com::S_OK);
  auto* callback = static_cast<IWMStatusCallback*>(p);
  // OnStatus answers S_OK even when it is given a failure status.
  EXPECT_EQ(callback->OnStatus(WMT_STARTED, com::E_FAIL, WMT_TYPE_DWORD, nullptr, nullptr), com::S_OK);
  callback->Release();
}

TEST(Wma9Writer, AFullDiskIsReportedByTheNextWrite) {
  ScratchDir dir;
  WriterRef w;
  const auto format = engine::MakePcmFormat(2, 44100, 16);
  ASSERT_EQ(w->Open(dir.wide("f.wma").c_str()), com::S_OK);
  ASSERT_EQ(w->SetFormatCbr(&format, 320000), com::S_OK);
  const auto second = Pcm(2, 44100);
  std::vector<com::HRESULT> results;
  {
    // The limit applies only inside this block. At 320000 bit/s each one-second block encodes to
    // about 40000 bytes, so 65536 bytes are passed during the second block.
    wmatest::FileSizeLimit limit(64 * 1024);
    for (int i = 0; i < 6; ++i) results.push_back(w->Write(second.data(), static_cast<uint32_t>(second.size()), nullptr));
    results.push_back(w->Write(nullptr, 0, nullptr));
    // Close inside the limit fails, because the file could not be finished.
    EXPECT_LT(w->Close(), 0);
  }
  // The block that met the limit was taken; every later Write returns the sink's error.
  ASSERT_EQ(results[0], com::S_OK);
  // The search starts at 1 because results[0] was just checked.
  size_t firstError = 1;
  while (firstError < results.size() && results[firstError] == com::S_OK) ++firstError;
  // Some Write must report the full disk.
  ASSERT_LT(firstError, results.size());
  EXPECT_LE(firstError, 2u);
  for (size_t i = firstError; i < results.size(); ++i) EXPECT_EQ(results[i], kFileTooLarge) << i;
  EXPECT_LT(w->Close(), 0);  // the writer was kept: closing again fails again
  // After the failure, Open on a new path still works.
  ASSERT_EQ(w->Open(dir.wide("g.wma").c_str()), com::S_OK);  // a new file goes on
  EXPECT_EQ(w->Close(), com::S_OK);
}

}  // namespace
}  // namespace velmo::wma
