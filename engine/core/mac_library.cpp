/*
 * Load first closes any earlier library, so every failure, from a missing setting to a missing
 * entry point, leaves nothing loaded.
 */
#include "engine/core/mac_library.h"

#include "engine/core/settings.h"

namespace velmo::engine {

bool MacLibrary::Load(std::initializer_list<platform::SymbolSlot> table) {
  library_.Close();
  const auto path = settings::MACDllPath();
  if (!path || path->empty()) return false;
  library_ = platform::SharedLibrary::Open(*path);
  if (!platform::BindSymbols(library_, table)) {
    library_.Close();
    return false;
  }
  return true;
}

}  // namespace velmo::engine
