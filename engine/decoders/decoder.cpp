#include "engine/decoders/decoder.h"

#include <map>
#include <new>
#include <string>

#include "engine/core/engine_state.h"

namespace velmo::engine {
namespace {

// The makers registered by the decoders' own source files, by FormatCode. A function-local
// table, so registration from any translation unit's static initialisation finds it ready.
std::map<uint32_t, DecoderMaker>& DecoderMakers() {
  static std::map<uint32_t, DecoderMaker> makers;
  return makers;
}

}  // namespace

int CDecoder::Open(const char* path) {
  if (open_) Close();
  const int r = path != nullptr ? DoOpen(path) : -1;
  if (r == -1) {
    ConversionReport::AddLocal(std::string("Error opening ") + (path != nullptr ? path : ""));
  } else {
    open_ = true;
  }
  progress_ = 0;
  return r;
}

int CDecoder::Close() {
  if (!open_) return -1;
  const int r = DoClose();
  open_ = false;
  progress_ = 0;
  return r;
}

std::unique_ptr<CDecoder> CreateDecoder(uint32_t formatCode) {
  const auto& makers = DecoderMakers();
  const auto it = makers.find(formatCode);
  if (it == makers.end() || it->second == nullptr) return nullptr;
  try {
    return it->second();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool RegisterDecoder(uint32_t formatCode, DecoderMaker maker) {
  DecoderMakers()[formatCode] = maker;
  return true;
}

}  // namespace velmo::engine
