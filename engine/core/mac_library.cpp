#include "engine/core/mac_library.h"

#include <dlfcn.h>

#include "engine/core/settings.h"

namespace velmo::engine {

bool MacLibrary::Load() {
  Unload();
  const auto path = settings::MACDllPath();
  if (!path || path->empty()) return false;
  handle_ = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void MacLibrary::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* MacLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace velmo::engine
