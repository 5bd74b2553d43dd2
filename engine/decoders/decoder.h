// The decoder side of a conversion: a source file turned into interleaved little-endian PCM.
// Virtual operations are declared in slot order. The job calls Open, DoGetFormat,
// DoGetTagData, DoRead until 0 or -1, then Close, and destroys the decoder after the encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/pcm_format.h"
#include "engine/tags/tag_record.h"

namespace velmo::engine {

class CDecoder {
 public:
  CDecoder() = default;
  // Concrete destructors call Close() first: the base cannot reach DoClose any more.
  virtual ~CDecoder() = default;
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  // 0 = opened, -1 = failed. `path` is a full UTF-8 path.
  virtual int DoOpen(const char* path) = 0;
  // The output format, valid until the decoder is closed; nullptr when it cannot be told.
  // A record whose extraSize is not 0 is followed in memory by that many extra bytes.
  virtual const PcmFormat* DoGetFormat() = 0;
  // The source's tags, owned by the decoder and valid until it is destroyed; nullptr for none.
  virtual tags::TagRecord* DoGetTagData() = 0;
  // Bytes placed in `buffer` (at most `capacity`); 0 at the end of the stream; -1 on failure.
  virtual int32_t DoRead(void* buffer, uint32_t capacity) = 0;
  virtual int DoClose() = 0;
  // Asked by the job once DoRead has returned 0, before Close: true when the stream ended
  // before the length the source's own header declares (a file cut short). The job then
  // reports the source and never deletes it. Formats that declare no length keep the default.
  virtual bool DoEndedShort() const { return false; }

  // Closes first when open; reports "Error opening " + path when DoOpen fails; progress 0.
  int Open(const char* path);
  // -1 without calling DoClose when not open.
  int Close();

  bool IsOpen() const { return open_; }
  int32_t Progress() const { return progress_; }

 protected:
  void SetProgress(int32_t percent) { progress_ = percent; }

 private:
  int32_t progress_ = 0;
  bool open_ = false;
};

// A new, closed decoder for a FormatCode, or nullptr for a code without a decoder.
std::unique_ptr<CDecoder> CreateDecoder(uint32_t formatCode);

using DecoderMaker = std::unique_ptr<CDecoder> (*)();
// Called once per format by the decoder's own source file (see VELMO_REGISTER_DECODER).
bool RegisterDecoder(uint32_t formatCode, DecoderMaker maker);

}  // namespace velmo::engine

// Registers a decoder class for a FormatCode from its own source file, so that adding a codec
// touches no shared table.
#define VELMO_REGISTER_DECODER(code, Class)                                              \
  namespace {                                                                            \
  const bool velmo_decoder_registered_##Class = ::velmo::engine::RegisterDecoder(       \
      code, []() -> std::unique_ptr<::velmo::engine::CDecoder> {                         \
        return std::make_unique<Class>();                                                \
      });                                                                                \
  }
