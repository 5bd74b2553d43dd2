#include "engine/encoders/encoder.h"

#include <string>

#include "common/version.h"
#include "engine/core/codec_registry.h"
#include "engine/core/engine_state.h"

namespace velmo::engine {

int CEncoder::Open(const char* path) {
  if (open_) Close();
  const std::string shown = path != nullptr ? path : "";
  const int r = path != nullptr ? DoOpen(path) : -1;
  if (r == -1) {
    ConversionReport::AddLocal("Error opening " + shown);
  } else if (r == -2) {
    ConversionReport::AddLocal("Skipped " + shown);
  } else {
    open_ = true;
  }
  return r;
}

int CEncoder::SetTagData(tags::TagRecord* tags) {
  if (tags == nullptr || !open_) return -1;
  if (tags->encoder.empty()) tags->encoder = kVersionLiteral;
  return DoSetTagData(tags);
}

int CEncoder::Close() {
  if (!open_) return 0;
  const int r = DoClose();
  open_ = false;
  return r;
}

std::unique_ptr<CEncoder> CreateEncoder(uint32_t formatCode) {
  return CodecRegistry<CEncoder>::Create(formatCode);
}

bool RegisterEncoder(uint32_t formatCode, EncoderMaker maker) {
  return CodecRegistry<CEncoder>::Register(formatCode, maker);
}

}  // namespace velmo::engine
