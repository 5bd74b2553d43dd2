// The Monkey's Audio library named by the machine hive's MACDll value, loaded for one file
// and unloaded when the reader or writer of that file is done with it.
#pragma once

#include <initializer_list>

#include "codecs/mac/mac_api.h"
#include "platform/shared_library.h"

namespace velmo::engine {

class MacLibrary {
 public:
  // Loads the library and fills every slot of `table`; false (nothing loaded) when the value
  // is missing, the library cannot be loaded or lacks one of the entry points.
  bool Load(std::initializer_list<platform::SymbolSlot> table);
  void Unload() { library_.Close(); }

 private:
  platform::SharedLibrary library_;
};

}  // namespace velmo::engine
