// The decoder of WMA files (FormatCode 3): the WMA reader component of libvlmwma9.so does the
// decoding; this class drives it through IWma9Reader, maps the file's header attributes onto
// the tag record and traces the attribute queries in the debug log.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/component_binding.h"
#include "engine/decoders/decoder.h"
#include "wma/wma9_reader_api.h"

namespace velmo::engine {

class CWMADecoder final : public CDecoder {
 public:
  CWMADecoder() = default;
  ~CWMADecoder() override;

  int DoOpen(const char* path) override;
  const PcmFormat* DoGetFormat() override;
  tags::TagRecord* DoGetTagData() override;
  // What the component delivers; -1 when its stream broke off or could not start, so such a
  // source is never taken as complete.
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  int DoClose() override;
  // True once the data of a file that was cut short, or had packets that could not be
  // decoded, has been read to its end.
  bool DoEndedShort() const override;

 private:
  ComponentBinding<wma::IWma9Reader> reader_;
  PcmFormat format_{};
  bool endedShort_ = false;
  std::unique_ptr<tags::TagRecord> tags_;  // kept until the decoder is destroyed
};

}  // namespace velmo::engine
