/*
 * Wraps each concrete decoder's DoOpen and DoClose so the open flag and progress stay consistent,
 * and routes creation and registration by FormatCode through CodecRegistry<CDecoder>.
 */
#include "engine/decoders/decoder.h"

#include <string>

#include "engine/core/codec_registry.h"
#include "engine/core/codec_result.h"
#include "engine/core/engine_state.h"

namespace velmo::engine {

int CDecoder::Open(const char* path) {
  if (open_) Close();
  const int r = path != nullptr ? DoOpen(path) : kCodecFailed;
  // A failed open leaves open_ false, since the earlier Close already cleared it.
  if (r == kCodecFailed) {
    ConversionReport::AddLocal(std::string("Error opening ") + (path != nullptr ? path : ""));
  } else {
    open_ = true;
  }
  // Reset on both outcomes, so no file shows the progress of the one before it.
  progress_ = 0;
  return r;
}

int CDecoder::Close() {
  if (!open_) return kCodecFailed;
  const int r = DoClose();
  open_ = false;
  progress_ = 0;
  return r;
}

std::unique_ptr<CDecoder> CreateDecoder(uint32_t formatCode) {
  return CodecRegistry<CDecoder>::Create(formatCode);
}

bool RegisterDecoder(uint32_t formatCode, DecoderMaker maker) {
  return CodecRegistry<CDecoder>::Register(formatCode, maker);
}

}  // namespace velmo::engine
