/*
 * Wraps the dynamic loader with one handle per SharedLibrary, closed on destruction or
 * reassignment. BindSymbols copies looked-up addresses into caller-owned function pointers through
 * each slot's store function.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace velmo::platform {

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // The library held here is unloaded before the other's handle is taken over.
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary SharedLibrary::Open(const std::string& path) {
  SharedLibrary library;
  // An empty path never reaches dlopen and yields an unloaded library.
  if (!path.empty()) library.handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return library;
}

std::string SharedLibrary::LastError() {
  // dlerror clears the message it returns, so a second call gives "".
  const char* why = ::dlerror();
  return why ? why : "";
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

bool BindSymbols(const SharedLibrary& library, std::initializer_list<SymbolSlot> table) {
  if (!library.IsLoaded()) return false;
  bool all = true;
  // Every slot is written, null included, and the loop does not stop at a missing required entry.
  // All slots are filled before false is returned.
  for (const SymbolSlot& slot : table) {
    void* symbol = library.Symbol(slot.name);
    slot.store(slot.target, symbol);
    if (symbol == nullptr && slot.required) all = false;
  }
  return all;
}

}  // namespace velmo::platform
