// The decoder of MP3 files (FormatCode 2): decoding by the outside MP3 decoder library, file
// handling by Mp3FrameReader, tags (ID3v1, then ID3v2 replacing them) by the ID3 code.
// Output is always 16-bit PCM at the stream's rate and channel count.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/pcm_format.h"
#include "engine/decoders/decoder.h"
#include "engine/decoders/mp3_byte_source.h"
#include "engine/decoders/mp3_frame_reader.h"

namespace velmo::engine {

class CMP3Decoder final : public CDecoder {
 public:
  CMP3Decoder() = default;
  ~CMP3Decoder() override;

  int DoOpen(const char* path) override;
  const PcmFormat* DoGetFormat() override;
  tags::TagRecord* DoGetTagData() override;
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  int DoClose() override;
  // True when fewer frames were decoded than the stream's "Xing" header declares.
  bool DoEndedShort() const override;

 private:
  Mp3FileSource file_;
  std::unique_ptr<Mp3FrameReader> reader_;
  PcmFormat format_{};
  bool haveFormat_ = false;
  std::unique_ptr<tags::TagRecord> tags_;  // kept until the decoder is destroyed
};

}  // namespace velmo::engine
