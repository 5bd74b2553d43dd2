#include "engine/ui/engine_ui.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velmo::engine {
namespace {

struct UiRegistry {
  std::mutex mutex;
  IEngineUI* installed = nullptr;
  EngineUIFactory windowFactory = nullptr;
  std::unique_ptr<IEngineUI> defaultUi;
};

UiRegistry& Registry() {
  static UiRegistry registry;
  return registry;
}

// VELMO_UI=console selects the console implementation even where windows are built in, for
// headless runs (CI, scripts) of programs that would otherwise open windows.
bool ConsoleRequested() {
  const char* v = std::getenv("VELMO_UI");
  return v && std::strcmp(v, "console") == 0;
}

}  // namespace

IEngineUI& CurrentEngineUI() {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  if (r.installed) return *r.installed;
  if (!r.defaultUi) {
    if (r.windowFactory && !ConsoleRequested()) r.defaultUi = r.windowFactory();
    if (!r.defaultUi) r.defaultUi = MakeConsoleUI();
  }
  return *r.defaultUi;
}

void SetEngineUI(IEngineUI* ui) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  r.installed = ui;
}

void RegisterDefaultEngineUI(EngineUIFactory factory) {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  r.windowFactory = factory;
}

}  // namespace velmo::engine
