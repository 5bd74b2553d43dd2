// Small helpers shared by the engine's tests: scratch folders, WAV files, hive values and a
// scripted stand-in for the engine's windows.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/settings_keys.h"
#include "engine/core/batch.h"
#include "engine/ui/engine_ui.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velmo::testing {

namespace fs = std::filesystem;

// A fresh folder below the test's scratch area (VELMO_TEST_TMP), removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name = "case") {
    const char* root = std::getenv("VELMO_TEST_TMP");
    fs::path base = root ? fs::path(root) : fs::temp_directory_path();
    static int counter = 0;
    path_ = base / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str(const std::string& child = "") const { return (child.empty() ? path_ : path_ / child).string(); }
  std::u16string wide(const std::string& child = "") const { return text::Utf8ToUtf16Lossy(str(child)); }

 private:
  fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A canonical RIFF WAVE file with the given format tag and data bytes.
inline std::vector<uint8_t> MakeWave(uint16_t formatTag, uint16_t channels, uint32_t rate,
                                     uint16_t bits, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  const uint32_t pad = data.size() % 2;
  PutLe(w, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + pad), 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(w, 16, 4);
  PutLe(w, formatTag, 2);
  PutLe(w, channels, 2);
  PutLe(w, rate, 4);
  const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  PutLe(w, align * rate, 4);
  PutLe(w, align, 2);
  PutLe(w, bits, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  PutLe(w, static_cast<uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  if (pad) w.push_back(0);
  return w;
}

// 16-bit stereo sine of `frames` frames at 44100 Hz.
inline std::vector<uint8_t> SinePcm16(uint32_t frames, double frequency = 440.0) {
  std::vector<uint8_t> pcm;
  pcm.reserve(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * frequency * i / 44100.0));
    PutLe(pcm, static_cast<uint16_t>(v), 2);
    PutLe(pcm, static_cast<uint16_t>(v), 2);
  }
  return pcm;
}

inline void WriteSineWav(const std::string& path, uint32_t frames) {
  WriteBytes(path, MakeWave(1, 2, 44100, 16, SinePcm16(frames)));
}

// Waits (up to `ms` milliseconds) until a partial target is being written in `folder`: the
// moment to interrupt a conversion in the middle of a file.
inline bool WaitForPartialTarget(const fs::path& folder, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().find(".velmo-partial-") != std::string::npos) return true;
    }
    usleep(1000);
  }
  return false;
}

// Per-user settings for a test: written into the test's own user hive.
inline void SetUserNumber(const char* name, uint32_t value) {
  auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
  if (key) key->WriteNumber(name, value);
}
inline void SetUserText(const char* name, const std::string& value) {
  auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
  if (key) key->WriteText(name, value);
}
inline void ClearUserSettings() { reg::Key::Delete(reg::Hive::CurrentUser, settings::kConverterKey); }

// Stands in for the engine's windows: answers from a script and records what was shown.
class ScriptedUI final : public engine::IEngineUI {
 public:
  struct Message {
    std::u16string caption;
    std::u16string text;
  };

  // Script
  bool acceptQuality = true;
  std::optional<engine::QualityChoice> chooseQuality;
  bool skipAllExisting = true;
  // Called on the job thread with every progress report; may cancel or pause the batch.
  std::function<void(engine::IBatch&, uint32_t filePercent)> onProgress;
  std::function<void(engine::FilterState&)> editFilter;
  // Called on the searching thread once the search has run (a user's Ctrl+C, say).
  std::function<void()> afterSearch;

  // Record
  int searches = 0;
  int qualityPages = 0;
  int progressPages = 0;
  int questions = 0;
  std::vector<Message> messages;
  std::vector<std::u16string> currentFiles;
  uint32_t totalRange = 0;
  std::vector<std::pair<engine::EngineWindow, bool>> windows;

  void RunSearch(const std::function<void()>& search) override {
    ++searches;
    search();
    if (afterSearch) afterSearch();
  }

  bool RunQualityPage(uint32_t, engine::QualityChoice& choice,
                      const std::function<engine::FilterState&()>& prepareFilter) override {
    ++qualityPages;
    if (editFilter) editFilter(prepareFilter());
    if (acceptQuality && chooseQuality) choice = *chooseQuality;
    return acceptQuality;
  }

  void RunProgressPage(engine::IBatch& batch) override {
    ++progressPages;
    Observer observer(*this, batch);
    batch.Start(&observer);
    batch.Wait();
    if (auto end = batch.TakeEndMessage()) messages.push_back({end->caption, end->text});
  }

  void ShowMessage(std::u16string_view caption, std::u16string_view text, engine::MessageIcon) override {
    messages.push_back({std::u16string(caption), std::u16string(text)});
  }

  bool AskSkipAllExisting(std::u16string_view, std::u16string_view) override {
    ++questions;
    return skipAllExisting;
  }

  void ShowWindow(engine::EngineWindow window, bool show) override { windows.emplace_back(window, show); }

 private:
  class Observer final : public engine::IJobObserver {
   public:
    Observer(ScriptedUI& ui, engine::IBatch& batch) : ui_(ui), batch_(batch) {}
    void OnTotalRange(uint32_t range) override { ui_.totalRange = range; }
    void OnCurrentFile(const std::u16string& path) override { ui_.currentFiles.push_back(path); }
    void OnProgress(uint32_t filePercent, uint32_t) override {
      if (ui_.onProgress) ui_.onProgress(batch_, filePercent);
    }
    void OnBatchFinished() override {}

   private:
    ScriptedUI& ui_;
    engine::IBatch& batch_;
  };
};

// Installs a scripted UI for the lifetime of a test.
class ScopedScriptedUI {
 public:
  ScopedScriptedUI() { engine::SetEngineUI(&ui); }
  ~ScopedScriptedUI() { engine::SetEngineUI(nullptr); }
  ScriptedUI ui;
};

}  // namespace velmo::testing
