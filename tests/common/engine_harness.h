// The engine seen from a test: per-user settings written into the test's own user hive, and
// a scripted stand-in for the engine's windows that answers from a script and records what
// was shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/settings_keys.h"
#include "engine/core/batch.h"
#include "engine/core/batch_runner.h"
#include "engine/ui/engine_ui.h"
#include "platform/registry.h"

namespace velmo::testsupport {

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
  uint32_t totalPosition = 0;      // the total bar's last position
  bool totalWentBack = false;      // the total bar ever moved backwards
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
    void OnTotalRange(uint32_t range) override {
      ui_.totalRange = range;
      ui_.totalPosition = 0;
    }
    void OnCurrentFile(const std::u16string& path) override { ui_.currentFiles.push_back(path); }
    void OnProgress(uint32_t filePercent, uint32_t totalPosition) override {
      if (totalPosition < ui_.totalPosition) ui_.totalWentBack = true;
      ui_.totalPosition = totalPosition;
      if (ui_.onProgress) ui_.onProgress(batch_, filePercent);
    }
    void OnBatchFinished() override {}

   private:
    ScriptedUI& ui_;
    engine::IBatch& batch_;
  };
};

// Runs one batch of `sources` to `target` through the scripted progress page.
inline void RunJobBatch(ScriptedUI& ui, const engine::SourceList& sources, uint32_t target) {
  engine::JobRequest request;
  request.sources = &sources;
  request.targetFormat = target;
  engine::BatchRunner batch(std::move(request));
  ui.RunProgressPage(batch);
}

// Installs a scripted UI for the lifetime of a test.
class ScopedScriptedUI {
 public:
  ScopedScriptedUI() { engine::SetEngineUI(&ui); }
  ~ScopedScriptedUI() { engine::SetEngineUI(nullptr); }
  ScriptedUI ui;
};

}  // namespace velmo::testsupport
