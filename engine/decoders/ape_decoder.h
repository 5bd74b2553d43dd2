// Monkey's Audio sources: the Monkey's Audio library (loaded for each file) decodes whole
// blocks of interleaved little-endian PCM; tags come from the APE tag or ID3v1 block at the
// end of the file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/mac_library.h"
#include "engine/decoders/decoder.h"

namespace velmo::engine {

class CAPEDecoder : public CDecoder {
 public:
  CAPEDecoder() = default;
  ~CAPEDecoder() override;

  int DoOpen(const char* path) override;
  const PcmFormat* DoGetFormat() override;
  tags::TagRecord* DoGetTagData() override;
  // Whole blocks only: as many as the capacity holds.
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  // True when the stream ended (whole frames missing) before the block count of its header.
  bool DoEndedShort() const override { return blocksDelivered_ < totalBlocks_; }
  int DoClose() override;

 private:
  void Release();

  MacLibrary library_;
  // The library's entry points, bound together on open and dropped together on release.
  struct EntryPoints {
    ApeDecompressCreateFn create = nullptr;
    ApeDecompressDestroyFn destroy = nullptr;
    ApeDecompressGetDataFn getData = nullptr;
    ApeDecompressSeekFn seek = nullptr;
    ApeDecompressGetInfoFn getInfo = nullptr;
  };
  EntryPoints api_;
  APE_DECOMPRESS_HANDLE decompressor_ = nullptr;
  int32_t blockAlign_ = 0;
  PcmFormat format_{};
  std::string path_;
  int64_t totalBlocks_ = 0;
  int64_t blocksDelivered_ = 0;
  tags::TagRecord tags_;
};

}  // namespace velmo::engine
