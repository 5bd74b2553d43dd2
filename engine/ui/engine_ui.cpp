#include "engine/ui/engine_ui.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/locations.h"
#include "platform/shared_library.h"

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

// The windows live in a plugin next to the engine library, loaded the first time they are
// needed; loading it registers their factory. Programs that never show a window never load
// the window toolkit. A missing plugin leaves the console interface.
void LoadWindowPlugin() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const int anchor = 0;
    const std::string plugin = platform::FolderOfLibraryContaining(&anchor) + "libvlmqtui.so";
    platform::SharedLibrary::Open(plugin).KeepLoaded();  // kept for the process's life
  });
}

}  // namespace

IEngineUI& CurrentEngineUI() {
  auto& r = Registry();
  bool needFactory = false;
  {
    std::lock_guard lock(r.mutex);
    if (r.installed) return *r.installed;
    if (r.defaultUi) return *r.defaultUi;
    needFactory = !r.windowFactory && !ConsoleRequested();
  }
  // Outside the lock: the plugin registers itself while it loads.
  if (needFactory) LoadWindowPlugin();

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
