// The decoder and encoder contracts: the non-virtual wrappers and their report lines, the
// factories, target preparation and the creation of target folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/version.h"
#include "engine/core/reconvert.h"
#include "engine/decoders/decoder.h"
#include "engine/decoders/wav_decoder.h"
#include "engine/encoders/encoder.h"
#include "engine/encoders/wav_encoder.h"
#include "wav_test_util.h"

namespace velmo::wavtest {
namespace {

namespace fs = std::filesystem;
using engine::CDecoder;
using engine::CEncoder;

// A decoder whose DoOpen answers from a script and which counts its calls.
class FakeDecoder final : public CDecoder {
 public:
  // openResult is what DoOpen returns. The counters and lastPath show whether and how the wrappers
  // called through.
  int openResult = 0;
  int opens = 0;
  int closes = 0;
  std::string lastPath;
  // Goes through the wrapper Close, which calls DoClose only while open, so a fake that never
  // opened counts no close.
  ~FakeDecoder() override { Close(); }
  int DoOpen(const char* path) override {
    ++opens;
    lastPath = path;
    SetProgress(42);  // the wrapper sets progress back to 0
    return openResult;
  }
  const engine::PcmFormat* DoGetFormat() override { return nullptr; }
  tags::TagRecord* DoGetTagData() override { return nullptr; }
  int32_t DoRead(void*, uint32_t) override {
    // 77 marks that a read happened, so a later reset to 0 by the Open wrapper can be seen.
    SetProgress(77);
    return 0;
  }
  int DoClose() override {
    ++closes;
    return 0;
  }
};

class FakeEncoder final : public CEncoder {
 public:
  int openResult = 0;
  int opens = 0;
  int closes = 0;
  int tagCalls = 0;
  std::string seenEncoderField;
  // Points at a counter that outlives the encoder, so a test can count the DoClose made by the
  // destructor.
  int* closesOnDestroy = nullptr;
  ~FakeEncoder() override { Close(); }
  int DoOpen(const char*) override {
    ++opens;
    return openResult;
  }
  int DoSetFormat(const engine::PcmFormat*, uint32_t) override { return 0; }
  int DoSetTagData(const tags::TagRecord* t) override {
    ++tagCalls;
    // Records the field as DoSetTagData receives it, after the wrapper has filled it in.
    seenEncoderField = t->encoder;
    return 0;
  }
  int32_t DoWrite(const void*, uint32_t bytes) override { return static_cast<int32_t>(bytes); }
  int DoClose() override {
    ++closes;
    if (closesOnDestroy != nullptr) ++*closesOnDestroy;
    // Returns -1 so a test can tell Close passing on DoClose's result from Close on a closed
    // encoder, which gives 0.
    return -1;
  }
};

class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ConversionReport::Clear();
    // Scripted UI answers and counts PrepareTarget's questions. The reconvert answer is reset so a
    // remembered Skip All does not carry over between tests.
    engine::SetEngineUI(&ui_);
    engine::ResetReconvertAnswerForTests();
  }
  void TearDown() override {
    engine::SetEngineUI(nullptr);
    engine::ResetReconvertAnswerForTests();
  }
  ScriptedUI ui_;
};

TEST_F(ContractTest, FactoriesKnowWavAndNothingOutsideTheFormatCodes) {
  // Covers zero, small codes and the largest value; every one yields no codec from either factory.
  for (uint32_t code : {0u, 7u, 99u, 0xFFFFFFFFu}) {
    EXPECT_EQ(engine::CreateDecoder(code), nullptr) << code;
    EXPECT_EQ(engine::CreateEncoder(code), nullptr) << code;
  }
  auto dec = engine::CreateDecoder(kFormatWav);
  ASSERT_NE(dec, nullptr);
  EXPECT_NE(dynamic_cast<engine::CWAVDecoder*>(dec.get()), nullptr);
  EXPECT_FALSE(dec->IsOpen());
  EXPECT_EQ(dec->Progress(), 0);
  auto enc = engine::CreateEncoder(kFormatWav);
  ASSERT_NE(enc, nullptr);
  EXPECT_NE(dynamic_cast<engine::CWAVEncoder*>(enc.get()), nullptr);
  EXPECT_FALSE(enc->IsOpen());
  // Creating codecs writes no report lines.
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
}

TEST_F(ContractTest, RegisteredMakerIsUsedForItsCode) {
  constexpr uint32_t kTestCode = 0x7E570001u;
  // The makers registered for kTestCode decide what both factories return for that code.
  ASSERT_TRUE(engine::RegisterDecoder(kTestCode, [] {
    return std::unique_ptr<CDecoder>(std::make_unique<FakeDecoder>());
  }));
  ASSERT_TRUE(engine::RegisterEncoder(kTestCode, [] {
    return std::unique_ptr<CEncoder>(std::make_unique<FakeEncoder>());
  }));
  EXPECT_NE(dynamic_cast<FakeDecoder*>(engine::CreateDecoder(kTestCode).get()), nullptr);
  EXPECT_NE(dynamic_cast<FakeEncoder*>(engine::CreateEncoder(kTestCode).get()), nullptr);
}

TEST_F(ContractTest, DecoderOpenAndCloseWrappers) {
  struct Case {
    const char* name;
    int result;
    bool opens;
    size_t lines;
  };
  // Space, non-ASCII letters, quotes and shell syntax: the wrapper must pass the path to DoOpen
  // and into the report unchanged.
  const std::string path = "/no where/Müsic \"quoted\" $(x).wav";
  // -1 fails and writes one "Error opening" line. 0 and the positive 3 both leave the decoder open
  // with no line.
  for (const Case& c : {Case{"ok", 0, true, 0}, Case{"fails", -1, false, 1},
                        Case{"other non-failure", 3, true, 0}}) {
    SCOPED_TRACE(c.name);
    engine::ConversionReport::Clear();
    FakeDecoder d;
    d.openResult = c.result;
    EXPECT_EQ(d.Open(path.c_str()), c.result);
    EXPECT_EQ(d.IsOpen(), c.opens);
    EXPECT_EQ(d.Progress(), 0);
    EXPECT_EQ(d.lastPath, path);
    EXPECT_EQ(engine::ConversionReport::Count(), c.lines);
    if (c.lines == 1) {
      EXPECT_EQ(engine::ConversionReport::Lines()[0], u"Error opening /no where/Müsic \"quoted\" $(x).wav");
    }
    // An open decoder's Close returns DoClose's 0. A closed one returns -1 without calling
    // DoClose.
    EXPECT_EQ(d.Close(), c.opens ? 0 : -1);
    EXPECT_EQ(d.closes, c.opens ? 1 : 0);
    EXPECT_EQ(d.Close(), -1);  // closed: DoClose not called again
    EXPECT_EQ(d.closes, c.opens ? 1 : 0);
  }
}

TEST_F(ContractTest, DecoderOpenClosesFirstAndProgressResets) {
  FakeDecoder d;
  ASSERT_EQ(d.Open("/a.wav"), 0);
  // Calls DoRead directly to push progress to 77.
  d.DoRead(nullptr, 0);
  EXPECT_EQ(d.Progress(), 77);
  // Reopening closes the first file (closes 1) and resets progress from 77 to 0.
  ASSERT_EQ(d.Open("/b.wav"), 0);
  EXPECT_EQ(d.closes, 1);
  EXPECT_EQ(d.opens, 2);
  EXPECT_EQ(d.Progress(), 0);
  d.DoRead(nullptr, 0);
  d.openResult = -1;
  // A failing open still closes the open file first (closes 2) and leaves the decoder closed.
  EXPECT_EQ(d.Open("/c.wav"), -1);
  EXPECT_EQ(d.closes, 2);
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(d.Progress(), 0);
}

TEST_F(ContractTest, DestroyingAnOpenCodecClosesIt) {
  int closes = 0;
  {
    FakeEncoder e;
    e.closesOnDestroy = &closes;
    // The encoder leaves scope while open; its destructor's Close reaches DoClose exactly once.
    ASSERT_EQ(e.Open("/x.wav"), 0);
  }
  EXPECT_EQ(closes, 1);
}

TEST_F(ContractTest, EncoderOpenWrapperReportsFailuresAndSkips) {
  struct Case {
    int result;
    bool opens;
    std::u16string line;
  };
  // -2 means skipped and writes a "Skipped" line; -1 writes "Error opening". Both leave the
  // encoder closed.
  for (const Case& c : {Case{0, true, u""}, Case{-1, false, u"Error opening /t/ä b.wav"},
                        Case{-2, false, u"Skipped /t/ä b.wav"}}) {
    SCOPED_TRACE(c.result);
    engine::ConversionReport::Clear();
    FakeEncoder e;
    e.openResult = c.result;
    EXPECT_EQ(e.Open("/t/ä b.wav"), c.result);
    EXPECT_EQ(e.IsOpen(), c.opens);
    if (c.line.empty()) {
      EXPECT_EQ(engine::ConversionReport::Count(), 0u);
    } else {
      EXPECT_EQ(engine::ConversionReport::Lines(), std::vector<std::u16string>{c.line});
    }
    // Close returns DoClose's result when open (-1 here), 0 when closed.
    EXPECT_EQ(e.Close(), c.opens ? -1 : 0);
    // A second Close on the encoder returns 0 and does not call DoClose again.
    EXPECT_EQ(e.Close(), 0);
    EXPECT_EQ(e.closes, c.opens ? 1 : 0);
  }
}

TEST_F(ContractTest, EncoderOpenClosesFirst) {
  FakeEncoder e;
  ASSERT_EQ(e.Open("/a.wav"), 0);
  ASSERT_EQ(e.Open("/b.wav"), 0);
  EXPECT_EQ(e.closes, 1);
  EXPECT_EQ(e.opens, 2);
}

TEST_F(ContractTest, SetTagDataWrapper) {
  FakeEncoder e;
  tags::TagRecord record;
  // A closed encoder refuses tags with -1 before DoSetTagData runs.
  EXPECT_EQ(e.SetTagData(&record), -1);  // closed
  ASSERT_EQ(e.Open("/a.wav"), 0);
  // A null record is refused the same way: tagCalls stays 0 and the record is untouched.
  EXPECT_EQ(e.SetTagData(nullptr), -1);
  EXPECT_EQ(e.tagCalls, 0);
  EXPECT_TRUE(record.encoder.empty());

  // An empty encoder field reaches DoSetTagData as kVersionLiteral. A field that is already set
  // passes unchanged.
  EXPECT_EQ(e.SetTagData(&record), 0);
  EXPECT_EQ(e.seenEncoderField, kVersionLiteral);
  record.encoder = "LAME 3.100";
  EXPECT_EQ(e.SetTagData(&record), 0);
  EXPECT_EQ(e.seenEncoderField, "LAME 3.100");
  EXPECT_EQ(e.tagCalls, 2);
}

TEST_F(ContractTest, CreateTargetFoldersTrimsCreatedNames) {
  const fs::path root = ScratchDir();
  // An existing folder whose name has spaces; it must be reused as is, not trimmed into a new one.
  fs::create_directories(root / " kept as is ");
  struct Case {
    std::string target;
    std::vector<fs::path> folders;  // that must exist afterwards
  };
  // "  Artist  /  Album" creates Artist and Artist/Album. The existing " kept as is " gets Sub
  // trimmed under it. A trailing slash creates trail. A doubled slash adds no extra level.
  const Case cases[] = {
      {(root / "New/Deeper/a.wav").string(), {root / "New", root / "New/Deeper"}},
      {(root / "  Artist  /  Album/a.wav").string(), {root / "Artist", root / "Artist/Album"}},
      {(root / " kept as is / Sub /a.wav").string(), {root / " kept as is /Sub"}},
      {(root / "trail/").string(), {root / "trail"}},
      {(root / "dup//x/a.wav").string(), {root / "dup/x"}},
  };
  for (const Case& c : cases) {
    engine::CreateTargetFolders(c.target);
    for (const auto& f : c.folders) EXPECT_TRUE(fs::is_directory(f)) << c.target << " -> " << f;
  }
  // Untrimmed names are never created alongside the trimmed ones.
  EXPECT_FALSE(fs::exists(root / "  Artist  "));
  EXPECT_FALSE(fs::exists(root / " kept as is / Sub "));
}

TEST_F(ContractTest, CreateTargetFoldersStopsAtAFolderItCannotCreate) {
  const fs::path root = ScratchDir();
  // A regular file stands where a folder is needed; creation stops there, leaving the file and
  // creating no sub anywhere.
  WriteFile(root / "blocker", Pattern(3));
  engine::CreateTargetFolders((root / "blocker/sub/a.wav").string());
  EXPECT_FALSE(fs::exists(root / "sub"));
  EXPECT_TRUE(fs::is_regular_file(root / "blocker"));
  // No folder part: nothing happens.
  engine::CreateTargetFolders("plain.wav");
  EXPECT_FALSE(fs::exists("plain.wav"));
}

TEST_F(ContractTest, PrepareTargetAsksFirstThenCreatesFolders) {
  const fs::path root = ScratchDir();
  // No existing target: no question, folders created.
  EXPECT_EQ(engine::PrepareTarget((root / "a b/ c /t.wav").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(root / "a b/c"));
  EXPECT_EQ(ui_.questions, 0);

  // Existing target, Skip All: -2, the target stays, nothing else is created.
  WriteFile(root / "exists.wav", Pattern(10));
  ui_.skipAllExisting = true;
  // Skip All gives -2 on the first existing target, after one question.
  EXPECT_EQ(engine::PrepareTarget((root / "exists.wav").c_str()), -2);
  EXPECT_EQ(ReadFile(root / "exists.wav"), Pattern(10));
  EXPECT_EQ(ui_.questions, 1);
  // The answer holds without asking again.
  EXPECT_EQ(engine::PrepareTarget((root / "exists.wav").c_str()), -2);
  EXPECT_EQ(ui_.questions, 1);
}

TEST_F(ContractTest, WavEncoderSkipsOrReplacesAnExistingTarget) {
  const fs::path root = ScratchDir();
  const auto target = (root / "t.wav").string();
  const engine::PcmFormat format = engine::MakePcmFormat(1, 8000, 8);
  // The skip pass expects -2, the old bytes and a "Skipped" line. The replace pass rewrites the
  // file to 46 bytes: 20 + 18-byte format record + 8 for an empty data chunk.
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    // Reset on each pass, so the first pass's Skip All does not also answer the second.
    engine::ResetReconvertAnswerForTests();
    engine::ConversionReport::Clear();
    WriteFile(target, Pattern(10));
    ui_.skipAllExisting = skip;
    auto enc = engine::CreateEncoder(kFormatWav);
    ASSERT_NE(enc, nullptr);
    const int r = enc->Open(target.c_str());
    if (skip) {
      EXPECT_EQ(r, -2);
      EXPECT_EQ(ReadFile(target), Pattern(10));
      EXPECT_EQ(ReportLinesUtf8(), std::vector<std::string>{"Skipped " + target});
    } else {
      ASSERT_EQ(r, 0);
      ASSERT_EQ(enc->DoSetFormat(&format, 0), 0);
      ASSERT_EQ(enc->Close(), 0);
      EXPECT_EQ(fs::file_size(target), 46u);
      EXPECT_TRUE(engine::ConversionReport::Lines().empty());
    }
  }
}

TEST_F(ContractTest, WavEncoderCreatesTheTargetFoldersAndReportsUncreatableTargets) {
  const fs::path root = ScratchDir();
  auto enc = engine::CreateEncoder(kFormatWav);
  const auto target = (root / "Out/ Artist/Album /song.wav").string();
  ASSERT_EQ(enc->Open(target.c_str()), -1);  // the folders are created trimmed, the name is not
  // The trimmed folders exist even though the untrimmed file name could not be opened.
  EXPECT_TRUE(fs::is_directory(root / "Out/Artist/Album"));
  const auto good = (root / "Out/Artist/Album/song.wav").string();
  engine::ConversionReport::Clear();
  ASSERT_EQ(enc->Open(good.c_str()), 0);
  EXPECT_TRUE(fs::exists(good));
  EXPECT_EQ(enc->Close(), -1);  // never configured
  WriteFile(root / "file", Pattern(1));
  const auto blocked = (root / "file/x.wav").string();
  // "file" is a regular file, so its folder cannot exist. The report holds only this line, so
  // closing the unconfigured encoder above wrote none.
  EXPECT_EQ(enc->Open(blocked.c_str()), -1);
  EXPECT_EQ(ReportLinesUtf8(), std::vector<std::string>{"Error opening " + blocked});
}

}  // namespace
}  // namespace velmo::wavtest
