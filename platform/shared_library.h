// A shared library loaded at run time and unloaded when its owner goes, and a table-driven
// binder that fills a struct of entry points from it in one call.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

namespace velmo::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  // Loads `path` with every symbol resolved now and kept local to the library; a library
  // that is not loaded on failure (LastError tells why).
  static SharedLibrary Open(const std::string& path);
  // The loader's description of the last failure in this thread ("" when none).
  static std::string LastError();

  bool IsLoaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return IsLoaded(); }
  // The loader's handle, for queries about the library (it stays owned here).
  void* Handle() const { return handle_; }

  // The address of `name`, or null.
  void* Symbol(const char* name) const;
  // The entry point `name` as a function pointer of type Fn, or null.
  template <typename Fn>
  Fn Function(const char* name) const {
    void* symbol = Symbol(name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof symbol);
    return fn;
  }

  // Leaves the library loaded for the life of the process (entry points taken from it stay
  // valid whatever happens to this object).
  void KeepLoaded() { handle_ = nullptr; }
  // Unloads the library now.
  void Close();

 private:
  void* handle_ = nullptr;
};

// One row of a binding table: an entry point's name and the function pointer it fills.
struct SymbolSlot {
  const char* name;
  void* target;
  void (*store)(void* target, void* symbol);
  bool required;
};

template <typename Fn>
SymbolSlot RequiredSymbol(const char* name, Fn& out) {
  return {name, &out, [](void* target, void* symbol) {
            static_assert(sizeof(Fn) == sizeof symbol);
            std::memcpy(target, &symbol, sizeof symbol);
          },
          true};
}

template <typename Fn>
SymbolSlot OptionalSymbol(const char* name, Fn& out) {
  SymbolSlot slot = RequiredSymbol(name, out);
  slot.required = false;
  return slot;
}

// Fills every slot of `table` from `library` (a missing optional entry point is left null).
// False when the library is not loaded or lacks a required entry point.
bool BindSymbols(const SharedLibrary& library, std::initializer_list<SymbolSlot> table);

}  // namespace velmo::platform
