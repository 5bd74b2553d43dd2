// The Monkey's Audio library named by the machine hive's MACDll value, loaded for one file
// and unloaded when the reader or writer of that file is done with it.
#pragma once

#include <string>

#include "codecs/mac/mac_api.h"

namespace velmo::engine {

class MacLibrary {
 public:
  MacLibrary() = default;
  ~MacLibrary() { Unload(); }
  MacLibrary(const MacLibrary&) = delete;
  MacLibrary& operator=(const MacLibrary&) = delete;

  // False when the value is missing or the library cannot be loaded.
  bool Load();
  void Unload();
  // The entry point `name` as `Fn`, or nullptr when the library lacks it.
  template <class Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
};

}  // namespace velmo::engine
