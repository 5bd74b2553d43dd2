/*
 * Wraps each encoder's Do operations: Open reports a failure or skip under the shown name and
 * marks the encoder open only on success, while SetTagData and Close act only while it is open.
 * CreateEncoder and RegisterEncoder route format codes through the shared codec registry.
 */
#include "engine/encoders/encoder.h"

#include <string>

#include "common/version.h"
#include "engine/core/codec_registry.h"
#include "engine/core/codec_result.h"
#include "engine/core/engine_state.h"

namespace velmo::engine {

int CEncoder::Open(const char* path, const char* reportedPath) {
  // Reopening finishes the previous target through DoClose first.
  if (open_) Close();
  const char* named = reportedPath != nullptr ? reportedPath : path;
  const std::string shown = named != nullptr ? named : "";
  const int r = path != nullptr ? DoOpen(path) : kCodecFailed;
  if (r == kCodecFailed) {
    ConversionReport::AddLocal("Error opening " + shown);
  } else if (r == kCodecSkipped) {
    ConversionReport::AddLocal("Skipped " + shown);
  } else {
    open_ = true;
  }
  return r;
}

int CEncoder::SetTagData(tags::TagRecord* tags) {
  if (tags == nullptr || !open_) return kCodecFailed;
  // The caller's record itself is changed, so the filled field stays after the call.
  if (tags->encoder.empty()) tags->encoder = kVersionLiteral;
  return DoSetTagData(tags);
}

int CEncoder::Close() {
  if (!open_) return kCodecOk;
  const int r = DoClose();
  // open_ is cleared even when DoClose fails, so a second Close returns 0 without calling DoClose
  // again.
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
