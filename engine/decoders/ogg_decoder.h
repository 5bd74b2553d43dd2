// The decoder of Ogg Vorbis files (FormatCode 4): the Ogg Vorbis reader component does the
// decoding; this class drives it through IOggReader and maps its Vorbis comments onto the tag
// record.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/ogg/ogg_vorbis_api.h"
#include "engine/core/component_binding.h"
#include "engine/decoders/decoder.h"

namespace velmo::engine {

class COGGDecoder final : public CDecoder {
 public:
  COGGDecoder() = default;
  ~COGGDecoder() override;

  int DoOpen(const char* path) override;
  const PcmFormat* DoGetFormat() override;
  tags::TagRecord* DoGetTagData() override;
  // What the component delivers; -1 when its data ended early (a broken stream, or a chained
  // link whose rate or channel count differs), so such a source is never taken as complete.
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  int DoClose() override;
  // True once the data of a file cut short has been read to its end.
  bool DoEndedShort() const override;

 private:
  ComponentBinding<ogg::IOggReader> reader_;
  PcmFormat format_{};
  uint32_t duration_ = 0;  // filled with the format, not used further
  bool endedShort_ = false;
  std::unique_ptr<tags::TagRecord> tags_;  // kept until the decoder is destroyed
};

}  // namespace velmo::engine
