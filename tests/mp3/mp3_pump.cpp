/*
 * Creates a decoder and an encoder from format codes and pumps one into the other as the
 * conversion job does, or decodes a file alone. Each stage records its result in PumpResult or
 * EngineDecode, and a failing stage stops the later ones. The decoder is always closed last, after
 * the encoder is destroyed.
 */
#include "tests/mp3/mp3_pump.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"

namespace velmo::mp3test {

using velmo::engine::CreateDecoder;
using velmo::engine::CreateEncoder;

PumpResult Convert(uint32_t sourceFormat, const std::string& source, uint32_t targetFormat,
                   const std::string& target, uint32_t q, const velmo::tags::TagRecord* tags) {
  PumpResult r;
  auto decoder = CreateDecoder(sourceFormat);
  auto encoder = CreateEncoder(targetFormat);
  if (!decoder || !encoder) {
    // Either factory returned null, so no Open was tried.
    r.openSource = -9;
    return r;
  }
  r.openSource = decoder->Open(source.c_str());
  if (r.openSource != 0) return r;
  const auto* format = decoder->DoGetFormat();
  velmo::tags::TagRecord* record = decoder->DoGetTagData();
  // The copy outlives the encoder's Close, so the pointer given to SetTagData stays valid.
  velmo::tags::TagRecord replaced;
  if (tags != nullptr) {
    replaced = *tags;
    record = &replaced;
  }
  r.openTarget = encoder->Open(target.c_str());
  if (r.openTarget == 0) {
    // A decoder with no format counts as a refused format (-1), and nothing is pumped.
    r.setFormat = format ? encoder->DoSetFormat(format, q) : -1;
    if (r.setFormat == 0) {
      encoder->SetTagData(record);
      // Sized once from the block size current at this point.
      std::vector<uint8_t> buffer(velmo::engine::Flags().blockSize.load());
      for (;;) {
        const int32_t n = decoder->DoRead(buffer.data(), uint32_t(buffer.size()));
        if (n < 0) {
          r.readError = true;
          break;
        }
        // The final zero-length read is still passed to DoWrite before the loop ends.
        if (encoder->DoWrite(buffer.data(), uint32_t(n)) == -1) {
          r.writeError = true;
          break;
        }
        r.lastProgress = decoder->Progress();
        // The check comes after Progress, so lastProgress holds the value after the end of stream.
        if (n == 0) break;
      }
    }
    r.close = encoder->Close();
  }
  // Destroyed even when the target failed to open.
  encoder.reset();
  decoder->Close();
  return r;
}

EngineDecode DecodeFile(uint32_t format, const std::string& path, uint32_t capacity) {
  EngineDecode d;
  auto decoder = CreateDecoder(format);
  if (!decoder) return d;
  d.open = decoder->Open(path.c_str());
  if (d.open != 0) return d;
  if (const auto* f = decoder->DoGetFormat()) {
    d.channels = f->channels;
    d.rate = int(f->samplesPerSec);
    d.bits = f->bitsPerSample;
  }
  if (auto* t = decoder->DoGetTagData()) {
    d.tags = *t;
    d.haveTags = true;
  }
  std::vector<uint8_t> buffer(capacity);
  // The guard stops a decoder that never returns 0 from hanging the test.
  for (int guard = 0; guard < 10000000; ++guard) {
    const int32_t n = decoder->DoRead(buffer.data(), capacity);
    if (n < 0) {
      d.readError = true;
      break;
    }
    d.lastProgress = decoder->Progress();
    if (n == 0) break;
    // Only the n bytes filled by this read are kept.
    d.pcm.insert(d.pcm.end(), buffer.begin(), buffer.begin() + n);
  }
  decoder->Close();
  return d;
}

}  // namespace velmo::mp3test
