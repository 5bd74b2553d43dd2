// The table of codec makers by FormatCode, filled by each decoder's and encoder's own source
// file during static initialisation (a function-local table, so it is ready whichever
// translation unit registers first).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>

namespace velmo::engine {

template <class Codec>
class CodecRegistry {
 public:
  using Maker = std::unique_ptr<Codec> (*)();

  static bool Register(uint32_t formatCode, Maker maker) {
    Makers()[formatCode] = maker;
    return true;
  }

  // A new codec for the format, or nullptr when none is registered or memory runs out.
  static std::unique_ptr<Codec> Create(uint32_t formatCode) {
    const auto& makers = Makers();
    const auto it = makers.find(formatCode);
    if (it == makers.end() || it->second == nullptr) return nullptr;
    try {
      return it->second();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  static std::map<uint32_t, Maker>& Makers() {
    static std::map<uint32_t, Maker> makers;
    return makers;
  }
};

}  // namespace velmo::engine
