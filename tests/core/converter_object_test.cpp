// The converter component's methods: refusals with their codes and texts, the custom values
// accepted per format, the states, the settings read at creation and by Convert.
#include <gtest/gtest.h>
#include <signal.h>

#include "common/format_code.h"
#include "engine/core/converter_object.h"
#include "engine/core/engine_state.h"
#include "test_support.h"

namespace velmo {
namespace {

using com::HRESULT;
using testing::ScopedScriptedUI;
using testing::ScratchDir;

// Builds a converter directly, without going through the class registry.
com::ComPtr<engine::ConverterObject> NewConverter() {
  return com::ComPtr<engine::ConverterObject>(new engine::ConverterObject(), false);
}

std::u16string LastErrorDescription(std::u16string* source = nullptr) {
  com::ComPtr<com::IErrorInfo> info;
  if (com::GetErrorInfo(0, info.put()) != com::S_OK || !info) return u"<none>";
  com::Bstr description;
  com::Bstr src;
  info->GetDescription(description.out());
  info->GetSource(src.out());
  if (source) *source = src.str();
  return description.str();
}

HRESULT Add(engine::ConverterObject& c, const std::string& path) {
  // The UTF-8 path is turned into UTF-16 for the BSTR the method takes.
  com::Bstr b(text::Utf8ToUtf16Lossy(path));
  return c.AddSourceFile(b.get());
}

class ConverterObjectTest : public ::testing::Test {
 protected:
  // Clears saved settings and the pending-shutdown flag, so no earlier test's state carries over.
  // The scripted UI records every message, window and page the engine asks for.
  void SetUp() override {
    testing::ClearUserSettings();
    engine::Flags().shutdownPending = false;
  }
  ScopedScriptedUI scripted;
  ScratchDir dir;
};

TEST_F(ConverterObjectTest, RefusalsCarryTheirCodeTextAndSource) {
  struct Case {
    const char* what;
    std::function<HRESULT(engine::ConverterObject&)> call;
    HRESULT expected;
    const char16_t* text;
  };
  const std::string missing = dir.str("no-such-file.wav");
  // Each case runs on a fresh converter. A call made before the last one in a case only sets up
  // state, and its result is not checked.
  const Case cases[] = {
      {"Init 0", [](auto& c) { return c.Init(0); }, kErrWrongTargetType, u"Wrong target type specified."},
      {"Init 7", [](auto& c) { return c.Init(7); }, kErrWrongTargetType, u"Wrong target type specified."},
      {"Init twice", [](auto& c) { c.Init(1); return c.Init(2); }, kErrTargetAlreadySet, u"Target type is already set."},
      {"ForceSettings unset", [](auto& c) { return c.ForceSettings(1); }, kErrTargetNotSet, u"Target type is not yet set."},
      {"SetBitrate unset", [](auto& c) { return c.SetBitrate(128); }, kErrTargetNotSet, u"Target type is not yet set."},
      {"AddSourceFile unset", [](auto& c) { return Add(c, "/"); }, kErrTargetNotSet, u"Target type is not yet set."},
      {"QuerySettings unset", [](auto& c) { return c.QuerySettings(); }, kErrTargetNotSet, u"Target type is not yet set."},
      {"ForceSettings 4", [](auto& c) { c.Init(2); return c.ForceSettings(4); }, kErrWrongQuality, u"Wrong target quality value specified."},
      {"SetBitrate not custom", [](auto& c) { c.Init(2); return c.SetBitrate(128); }, kErrBitrateNeedsCustom, u"Setting bitrate is valid only for \"custom\" quality."},
      {"SetBitrate 100 MP3", [](auto& c) { c.Init(2); c.ForceSettings(3); return c.SetBitrate(100); }, kErrBitrateInvalid, u"Bitrate setting you choosen is not valid or not supported."},
      {"custom without bitrate", [](auto& c) { c.Init(2); c.ForceSettings(3); return Add(c, "/"); }, kErrBitrateNotSet, u"Quality is \"custom\", but bitrate is not yet set."},
      {"WAV custom never has a bitrate", [](auto& c) { c.Init(1); c.ForceSettings(3); c.SetBitrate(128); return Add(c, "/"); }, kErrBitrateNotSet, u"Quality is \"custom\", but bitrate is not yet set."},
      {"missing path", [&](auto& c) { c.Init(2); return Add(c, missing); }, kErrFileNotFound, u"File or folder not found."},
      {"empty path", [](auto& c) { c.Init(2); return Add(c, ""); }, kErrFileNotFound, u"File or folder not found."},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto converter = NewConverter();
    // Clears any leftover error information, so the text compared belongs to this call.
    com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(tc.call(*converter.get()), tc.expected);
    std::u16string source;
    EXPECT_EQ(LastErrorDescription(&source), tc.text);
    // rfind at position 0 checks that the source starts with "Velmo.Converter", whatever version
    // follows.
    EXPECT_EQ(source.rfind(u"Velmo.Converter", 0), 0u);
  }
}

TEST_F(ConverterObjectTest, CustomValuesAcceptedPerFormat) {
  struct Case {
    uint32_t format;
    uint32_t value;
    bool accepted;
  };
  // The ranges differ per format: MP3 takes listed rates such as 32, 128 and 320 but not 100; Ogg
  // takes 112..350; FLAC 0..8; WAV any value.
  const Case cases[] = {
      {kFormatMp3, 128, true},  {kFormatMp3, 32, true},   {kFormatMp3, 320, true},
      {kFormatMp3, 100, false}, {kFormatMp3, 0, false},   {kFormatWma, 192, true},
      {kFormatWma, 5, true},    {kFormatWma, 7, false},   {kFormatWma, 22, true},
      {kFormatOgg, 200, true},  {kFormatOgg, 112, true},  {kFormatOgg, 350, true},
      {kFormatOgg, 111, false}, {kFormatOgg, 351, false}, {kFormatApe, 2000, true},
      {kFormatApe, 2500, false}, {kFormatApe, 5000, false}, {kFormatApe, 0, false},
      {kFormatFlac, 0, true},   {kFormatFlac, 8, true},   {kFormatFlac, 9, false},
      {kFormatWav, 12345, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << tc.format << " value " << tc.value);
    auto converter = NewConverter();
    ASSERT_EQ(converter->Init(tc.format), com::S_OK);
    ASSERT_EQ(converter->ForceSettings(kQualityCustom), com::S_OK);
    EXPECT_EQ(converter->SetBitrate(tc.value), tc.accepted ? com::S_OK : kErrBitrateInvalid);
  }
}

TEST_F(ConverterObjectTest, StatesFollowInitConvertAndShutdown) {
  auto converter = NewConverter();
  uint32_t value = 99;
  int32_t visible = 5;
  // The defaults are target type 0, quality 1 and not visible.
  EXPECT_EQ(converter->get_TargetType(&value), com::S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(converter->get_Quality(&value), com::S_OK);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(converter->get_Visible(&visible), com::S_OK);
  EXPECT_EQ(visible, 0);

  ASSERT_EQ(converter->Init(2), com::S_OK);
  ASSERT_EQ(converter->ForceSettings(2), com::S_OK);
  EXPECT_EQ(converter->Init(3), kErrTargetAlreadySet);
  // Shutdown returns quality to 1 and lets Init be called again.
  EXPECT_EQ(converter->Shutdown(), com::S_OK);
  converter->get_Quality(&value);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(converter->Init(2), com::S_OK);
  converter->get_TargetType(&value);
  EXPECT_EQ(value, 2u);
  // Convert without Init runs an empty batch, which the window reports.
  auto unset = NewConverter();
  // Convert returns S_OK even with no target set.
  EXPECT_EQ(unset->Convert(), com::S_OK);
  ASSERT_FALSE(scripted.ui.messages.empty());
  EXPECT_EQ(scripted.ui.messages.back().text, u"Cannot find convertable audio files.");
}

TEST_F(ConverterObjectTest, VisibleShowsTheStartPanelRightAfterCreation) {
  auto converter = NewConverter();
  EXPECT_EQ(converter->put_Visible(1), com::S_OK);
  // Each recorded window is a pair of which window it is and whether it was shown.
  ASSERT_EQ(scripted.ui.windows.size(), 1u);
  EXPECT_EQ(scripted.ui.windows[0].first, engine::EngineWindow::StartPanel);
  EXPECT_TRUE(scripted.ui.windows[0].second);
}

TEST_F(ConverterObjectTest, QuerySettingsWithoutFilesSaysSoAndReturnsFalse) {
  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatWma), com::S_OK);
  // The folder holds only a text file, so the search finds nothing to convert and the quality page
  // is never opened.
  testing::WriteBytes(dir.str("notes.txt"), {'h', 'i'});
  ASSERT_EQ(Add(*converter.get(), dir.str()), com::S_OK);
  EXPECT_EQ(converter->QuerySettings(), com::S_FALSE);
  ASSERT_EQ(scripted.ui.messages.size(), 1u);
  EXPECT_EQ(scripted.ui.messages[0].caption, u"Velmora Audio Converter 3.12");
  EXPECT_EQ(scripted.ui.messages[0].text, u"No files to convert.");
  EXPECT_EQ(scripted.ui.qualityPages, 0);
}

TEST_F(ConverterObjectTest, QualityPageChoiceIsTakenOnlyWhenAccepted) {
  testing::WriteSineWav(dir.str("a.wav"), 100);
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    auto converter = NewConverter();
    ASSERT_EQ(converter->Init(kFormatMp3), com::S_OK);
    ASSERT_EQ(Add(*converter.get(), dir.str("a.wav")), com::S_OK);
    scripted.ui.acceptQuality = accept;
    // The page offers custom at 192, but that choice is taken only when it is accepted; when it is
    // refused, quality stays at its normal default.
    scripted.ui.chooseQuality = engine::QualityChoice{kQualityCustom, 192};
    EXPECT_EQ(converter->QuerySettings(), accept ? com::S_OK : com::S_FALSE);
    uint32_t quality = 0;
    converter->get_Quality(&quality);
    EXPECT_EQ(quality, accept ? kQualityCustom : kQualityNormal);
  }
}

TEST_F(ConverterObjectTest, PathsAddedAfterTheSearchAreNotConverted) {
  // Beeping is turned off in each conversion test.
  testing::SetUserNumber(settings::kBeepOn, 0);
  testing::WriteSineWav(dir.str("first.wav"), 100);
  testing::WriteSineWav(dir.str("later.wav"), 100);
  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  ASSERT_EQ(Add(*converter.get(), dir.str("first.wav")), com::S_OK);
  // QuerySettings runs the search once. A path added after it is accepted, but Convert works on
  // the earlier result and does not search again, as the search count of 1 shows.
  ASSERT_EQ(converter->QuerySettings(), com::S_OK);
  EXPECT_EQ(Add(*converter.get(), dir.str("later.wav")), com::S_OK);
  EXPECT_EQ(converter->Convert(), com::S_OK);
  ASSERT_EQ(scripted.ui.currentFiles.size(), 1u);
  EXPECT_EQ(scripted.ui.currentFiles[0], dir.wide("first.wav"));
  EXPECT_EQ(scripted.ui.searches, 1);
}

TEST_F(ConverterObjectTest, AllowReconvertIsResetWithoutTargetFolder) {
  struct Case {
    std::optional<uint32_t> targetDirOn;
    uint32_t stored;
    uint32_t after;
  };
  // Each case is (TargetDirOn, stored value, value after creation): the flag is reset to 0
  // whenever TargetDirOn is not 1, including when it is missing.
  const Case cases[] = {{0, 1, 0}, {std::nullopt, 1, 0}, {1, 1, 1}, {0, 0, 0}};
  for (const auto& tc : cases) {
    testing::ClearUserSettings();
    if (tc.targetDirOn) testing::SetUserNumber(settings::kTargetDirOn, *tc.targetDirOn);
    testing::SetUserNumber(settings::kAllowReconvert, tc.stored);
    auto converter = NewConverter();
    // Creating the converter alone is what rewrites the setting.
    EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, settings::kAllowReconvert),
              tc.after);
  }
  // A missing key is not created by the engine.
  testing::ClearUserSettings();
  auto converter = NewConverter();
  EXPECT_FALSE(reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey).has_value());
}

TEST_F(ConverterObjectTest, ConvertChoosesTheMp3Library) {
  struct Case {
    uint32_t target;
    uint32_t quality;
    uint32_t bitrate;
    std::optional<uint32_t> forceGogo, forceLame;
    bool gogo;
  };
  // Low quality, or a custom rate of 112, selects gogo; normal or 128 does not. ForceGogo turns it
  // on at high quality, ForceLame set alongside it wins, and a WAV target never uses it.
  const Case cases[] = {
      {kFormatMp3, kQualityLow, 0, {}, {}, true},
      {kFormatMp3, kQualityNormal, 0, {}, {}, false},
      {kFormatMp3, kQualityCustom, 112, {}, {}, true},
      {kFormatMp3, kQualityCustom, 128, {}, {}, false},
      {kFormatMp3, kQualityHigh, 0, 1, {}, true},
      {kFormatMp3, kQualityLow, 0, 1, 1, false},
      {kFormatWav, kQualityLow, 0, {}, {}, false},
  };
  for (const auto& tc : cases) {
    testing::ClearUserSettings();
    testing::SetUserNumber(settings::kBeepOn, 0);
    if (tc.forceGogo) testing::SetUserNumber(settings::kForceGogo, *tc.forceGogo);
    if (tc.forceLame) testing::SetUserNumber(settings::kForceLame, *tc.forceLame);
    auto converter = NewConverter();
    ASSERT_EQ(converter->Init(tc.target), com::S_OK);
    ASSERT_EQ(converter->ForceSettings(tc.quality), com::S_OK);
    if (tc.quality == kQualityCustom) {
      ASSERT_EQ(converter->SetBitrate(tc.bitrate), com::S_OK);
    }
    // Only the library flag is checked, not whether the conversion worked.
    converter->Convert();
    EXPECT_EQ(engine::Flags().useGogo.load(), tc.gogo);
  }
}

// A stand-in shutdown program in AppPath that leaves a mark when started.
std::string InstallShutdownStandIn(const ScratchDir& dir) {
  // A shell script that creates the mark file when run.
  const std::string mark = dir.str("started");
  const std::string program = dir.str("VelmoShutdown");
  {
    // The stream is closed at the end of the block, so the script is complete before chmod makes
    // it runnable.
    std::ofstream script(program);
    script << "#!/bin/sh\ntouch '" << mark << "'\n";
  }
  chmod(program.c_str(), 0755);
  // AppPath in the machine hive points at the scratch folder, so the engine runs the script from
  // there.
  auto machine = reg::Key::Create(reg::Hive::LocalMachine, settings::kConverterKey);
  EXPECT_TRUE(machine && machine->WriteText(settings::kAppPath, dir.str()));  // no trailing slash on purpose
  return mark;
}

TEST_F(ConverterObjectTest, ShutdownStartsTheShutdownProgramOnlyWhenPending) {
  const std::string mark = InstallShutdownStandIn(dir);

  auto converter = NewConverter();
  engine::Flags().shutdownPending = false;
  converter->Shutdown();
  // Waits 300 ms so that a wrongly started program would have had time to leave its mark.
  usleep(300 * 1000);
  EXPECT_FALSE(testing::fs::exists(mark));

  testing::SetUserNumber(settings::kShutdownWhenDone, 1);
  testing::SetUserNumber(settings::kBeepOn, 0);
  ASSERT_EQ(converter->Init(kFormatWav), com::S_OK);
  converter->Convert();  // empty batch: its message clears the pending shutdown again
  EXPECT_FALSE(engine::Flags().shutdownPending.load());

  // The pending flag is set directly, so Shutdown has something to start.
  engine::Flags().shutdownPending = true;
  converter->Shutdown();
  // Polls every 100 ms, up to 5 seconds in all.
  for (int i = 0; i < 50 && !testing::fs::exists(mark); ++i) usleep(100 * 1000);
  EXPECT_TRUE(testing::fs::exists(mark));
  // Clears the flag so later tests do not start the program.
  engine::Flags().shutdownPending = false;
}

TEST_F(ConverterObjectTest, FilterBoxChoicesDecideWhatConverts) {
  testing::SetUserNumber(settings::kBeepOn, 0);
  testing::WriteSineWav(dir.str("keep.wav"), 100);
  testing::WriteSineWav(dir.str("drop.wav"), 100);
  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  ASSERT_EQ(Add(*converter.get(), dir.str()), com::S_OK);
  // The filter dialog shows both files and the WAV format present, and keeps only keep.wav.
  scripted.ui.editFilter = [](engine::FilterState& state) {
    ASSERT_EQ(state.entries.size(), 2u);
    EXPECT_TRUE(state.formatsPresent[kFormatWav]);
    for (auto& e : state.entries) e.include = e.path.ends_with(u"keep.wav");
  };
  ASSERT_EQ(converter->QuerySettings(), com::S_OK);
  // A second opening keeps the earlier choices.
  scripted.ui.editFilter = [](engine::FilterState& state) {
    for (auto& e : state.entries) EXPECT_EQ(e.include, e.path.ends_with(u"keep.wav"));
  };
  ASSERT_EQ(converter->QuerySettings(), com::S_OK);
  converter->Convert();
  ASSERT_EQ(scripted.ui.currentFiles.size(), 1u);
  EXPECT_TRUE(scripted.ui.currentFiles[0].ends_with(u"keep.wav"));
}

TEST_F(ConverterObjectTest, DispatchByNameAndDispid) {
  auto converter = NewConverter();
  // The lower-case name resolves, so the lookup ignores case.
  const com::WCHAR* names[] = {u"init"};
  com::DISPID id = 0;
  ASSERT_EQ(converter->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::S_OK);
  EXPECT_EQ(id, kDispInit);
  const com::WCHAR* unknown[] = {u"Explode"};
  EXPECT_EQ(converter->GetIDsOfNames(com::GUID_NULL, unknown, 1, 0, &id), com::DISP_E_UNKNOWNNAME);

  com::VARIANT arg;
  arg.vt = com::VT_I4;
  arg.lVal = 6;
  // One positional argument and no named ones.
  com::DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(converter->Invoke(kDispInit, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            com::S_OK);
  com::VARIANT result;
  com::DISPPARAMS none{};
  EXPECT_EQ(converter->Invoke(kDispTargetType, com::GUID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &result,
                              nullptr, nullptr),
            com::S_OK);
  // The property comes back as an unsigned 4-byte value.
  EXPECT_EQ(result.vt, com::VT_UI4);
  EXPECT_EQ(result.ulVal, 6u);

  // A refusal reaches a late-bound caller as an exception carrying the text.
  com::EXCEPINFO excep;
  // The second Init fails as before; with an EXCEPINFO passed, the refusal's code and text come
  // back inside it.
  EXPECT_EQ(converter->Invoke(kDispInit, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, nullptr, &excep, nullptr),
            com::kHr(0x80020009));
  EXPECT_EQ(excep.scode, kErrTargetAlreadySet);
  ASSERT_NE(excep.bstrDescription, nullptr);
  EXPECT_EQ(std::u16string(excep.bstrDescription), u"Target type is already set.");
  // The caller owns both strings in the EXCEPINFO and frees them.
  com::SysFreeString(excep.bstrDescription);
  com::SysFreeString(excep.bstrSource);

  com::VARIANT visible;
  visible.vt = com::VT_I4;
  visible.lVal = 1;
  com::DISPID named = com::DISPID_PROPERTYPUT;
  // A property put needs its value marked with the named DISPID_PROPERTYPUT.
  com::DISPPARAMS put{&visible, &named, 1, 1};
  EXPECT_EQ(converter->Invoke(kDispVisible, com::GUID_NULL, 0, com::DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                              nullptr),
            com::S_OK);
  int32_t v = 0;
  converter->get_Visible(&v);
  EXPECT_EQ(v, 1);
}

TEST_F(ConverterObjectTest, ErrorInfoAndEventSinks) {
  auto converter = NewConverter();
  EXPECT_EQ(converter->InterfaceSupportsErrorInfo(IID_IVelmoConverter), com::S_OK);
  // Error information is supported for the converter's own interface only.
  EXPECT_EQ(converter->InterfaceSupportsErrorInfo(com::IID_IDispatch), com::S_FALSE);

  com::ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(converter->FindConnectionPoint(DIID__IVelmoConverterEvents, point.put()), com::S_OK);
  ASSERT_TRUE(point);

  // A sink that counts its references.
  struct Sink final : com::IDispatch {
    int refs = 1;
    com::HRESULT QueryInterface(com::REFIID riid, void** ppv) override {
      if (riid == com::IID_IUnknown || riid == com::IID_IDispatch || riid == DIID__IVelmoConverterEvents) {
        *ppv = this;
        AddRef();
        return com::S_OK;
      }
      *ppv = nullptr;
      return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs); }
    com::ULONG Release() override { return static_cast<com::ULONG>(--refs); }
    com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
    com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, const com::WCHAR**, uint32_t, com::LCID, com::DISPID*) override {
      return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*, com::VARIANT*,
                        com::EXCEPINFO*, uint32_t*) override {
      ++invoked;
      return com::S_OK;
    }
    int invoked = 0;
  } sink;

  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), com::S_OK);
  // Advise keeps a reference to the sink, and Unadvise gives it back.
  EXPECT_GT(sink.refs, 1);
  EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
  EXPECT_EQ(sink.refs, 1);
  // No event is fired during the test, so Invoke is never called.
  EXPECT_EQ(sink.invoked, 0);
}

TEST_F(ConverterObjectTest, ShutdownWhenDoneStartsTheProgramAfterACleanBatch) {
  const std::string mark = InstallShutdownStandIn(dir);
  testing::SetUserNumber(settings::kShutdownWhenDone, 1);
  testing::SetUserNumber(settings::kBeepOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::WriteSineWav(dir.str("in/a.wav"), 1000);
  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  ASSERT_EQ(Add(*converter.get(), dir.str("in")), com::S_OK);
  converter->Convert();
  // No message appears, so the batch finished clean and the requested shutdown is still pending
  // for Shutdown to act on.
  EXPECT_TRUE(scripted.ui.messages.empty());
  ASSERT_TRUE(testing::fs::exists(dir.path() / "out/a.flac"));
  converter->Shutdown();
  for (int i = 0; i < 50 && !testing::fs::exists(mark); ++i) usleep(100 * 1000);
  EXPECT_TRUE(testing::fs::exists(mark));
  // Clears the flag so later tests do not start the program.
  engine::Flags().shutdownPending = false;
}

// Ctrl+C, SIGTERM and SIGHUP stop a batch like Cancel, whenever they come: during the search
// or in the middle of a file. Nothing is deleted, no shutdown follows, the process lives on
// and the signals' dispositions are as before afterwards.
TEST_F(ConverterObjectTest, TerminationSignalsCancelTheBatch) {
  const std::string mark = InstallShutdownStandIn(dir);
  testing::SetUserNumber(settings::kShutdownWhenDone, 1);
  testing::SetUserNumber(settings::kBeepOn, 0);
  // With KeepSourceOn 0 a finished file would lose its source, so the source files still being
  // there shows nothing was finished.
  testing::SetUserNumber(settings::kKeepSourceOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  // Twenty seconds of audio lasts long enough for progress to reach 10% while the file is still
  // being converted.
  testing::WriteSineWav(dir.str("in/a-big.wav"), 44100 * 20);
  testing::WriteSineWav(dir.str("in/b.wav"), 1000);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool duringSearch : {true, false}) {
      SCOPED_TRACE(std::to_string(sig) + (duringSearch ? " during the search" : " mid-file"));
      scripted.ui.messages.clear();
      // Both hooks are cleared each time, so only the one for this case runs.
      scripted.ui.afterSearch = nullptr;
      scripted.ui.onProgress = nullptr;
      if (duringSearch) {
        scripted.ui.afterSearch = [sig] { raise(sig); };
      } else {
        scripted.ui.onProgress = [sig](engine::IBatch&, uint32_t percent) {
          if (percent >= 10) raise(sig);
        };
      }
      auto converter = NewConverter();
      ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
      ASSERT_EQ(Add(*converter.get(), dir.str("in")), com::S_OK);
      converter->Convert();
      ASSERT_EQ(scripted.ui.messages.size(), 1u);
      // In both cases the single message names the big file as cancelled.
      EXPECT_EQ(scripted.ui.messages[0].text, dir.wide("in/a-big.wav") + u": conversion cancelled.\n");
      EXPECT_TRUE(testing::fs::exists(dir.path() / "in/a-big.wav"));
      EXPECT_TRUE(testing::fs::exists(dir.path() / "in/b.wav"));
      // The output folder may exist, but only if it is empty.
      EXPECT_FALSE(testing::fs::exists(dir.path() / "out") &&
                   !testing::fs::is_empty(dir.path() / "out"));
      converter->Shutdown();
      struct sigaction now {};
      // Reads the disposition without changing it, after Shutdown.
      sigaction(sig, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
  }
  usleep(300 * 1000);
  // Waits so that a shutdown program started late would still leave its mark.
  EXPECT_FALSE(testing::fs::exists(mark)) << "a cancelled batch never shuts the computer down";
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// Files whose names are not UTF-8 convert under their own names, each to its own target; the
// target folder may be as long as the file system allows.
TEST_F(ConverterObjectTest, OddNamesAndALongTargetFolderConvert) {
  testing::SetUserNumber(settings::kBeepOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  // Segments of 60 characters are added until the path is at least 600 long; from a 40-character
  // start that takes 10 segments, giving 650.
  std::string target = dir.str("out");
  while (target.size() < 600) target += "/" + std::string(60, 't');
  testing::SetUserText(settings::kTargetDir, target);
  const std::vector<std::string> names = {"Caf\xE9.wav", "Caf\xE8.wav", "plain.wav"};
  for (const auto& name : names) testing::WriteSineWav(dir.str("in/" + name), 100);

  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  ASSERT_EQ(Add(*converter.get(), dir.str("in")), com::S_OK);
  ASSERT_EQ(converter->Convert(), com::S_OK);
  // An empty report means none of the files was refused.
  EXPECT_TRUE(engine::ConversionReport::Lines().empty());
  EXPECT_EQ(scripted.ui.currentFiles.size(), names.size());
  for (const auto& name : names) {
    // Drops the 4-character ".wav" to get the name of the output.
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_TRUE(testing::fs::exists(target + "/" + stem + ".flac")) << stem;
    // The output is written only to the target folder, never beside the source.
    EXPECT_FALSE(testing::fs::exists(dir.str("in/" + stem + ".flac"))) << stem;
  }
}

// The hand-off gives paths as UTF-16: a name's undecodable bytes arrive as lone units.
TEST_F(ConverterObjectTest, AHandedOverPathWithCarriedBytesIsFound) {
  testing::WriteSineWav(dir.str("Caf\xE9.wav"), 10);
  auto converter = NewConverter();
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  com::Bstr path(text::PathFromLocal(dir.str("Caf\xE9.wav")));
  EXPECT_EQ(converter->AddSourceFile(path.get()), com::S_OK);
  // This name differs from the file on disk by one byte, so the carried byte must match exactly
  // for a path to be found.
  com::Bstr other(text::PathFromLocal(dir.str("Caf\xE8.wav")));
  EXPECT_EQ(converter->AddSourceFile(other.get()), kErrFileNotFound);
}

// What the search finds but cannot take is named in the batch's report, and in the message
// that says there is nothing to convert.
TEST_F(ConverterObjectTest, SearchProblemsAreReported) {
  testing::SetUserNumber(settings::kBeepOn, 0);
  testing::SetUserNumber(settings::kTargetDirOn, 1);
  testing::SetUserText(settings::kTargetDir, dir.str("out"));
  testing::WriteSineWav(dir.str("in/good.wav"), 10);
  testing::WriteBytes(dir.str("in/bad.wav"), {'j', 'u', 'n', 'k'});
  const std::u16string badLine = dir.wide("in/bad.wav") + u": not a WAV file, or its header is damaged.";
  {
    auto converter = NewConverter();
    ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
    ASSERT_EQ(Add(*converter.get(), dir.str("in")), com::S_OK);
    ASSERT_EQ(converter->Convert(), com::S_OK);
    // The search's refusal of bad.wav is the only line in the report, while good.wav still
    // converts.
    EXPECT_EQ(engine::ConversionReport::Lines(), std::vector<std::u16string>{badLine});
    ASSERT_EQ(scripted.ui.messages.size(), 1u);
    EXPECT_EQ(scripted.ui.messages[0].text, badLine + u"\n");
    EXPECT_TRUE(testing::fs::exists(dir.str("out/good.flac")));
  }
  scripted.ui.messages.clear();
  {
    auto converter = NewConverter();
    ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
    ASSERT_EQ(Add(*converter.get(), dir.str("in/bad.wav")), com::S_OK);
    // With only the damaged file there is nothing to convert, and the message lists the reason
    // after a blank line.
    EXPECT_EQ(converter->QuerySettings(), com::S_FALSE);
    ASSERT_EQ(scripted.ui.messages.size(), 1u);
    EXPECT_EQ(scripted.ui.messages[0].text, u"No files to convert.\n\n" + badLine);
  }
}

}  // namespace
}  // namespace velmo
