// Monkey's Audio targets: the Monkey's Audio library (loaded for each file) compresses the PCM
// at a level taken from the quality value and, once the file is finished, tags it by path.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/mac_library.h"
#include "engine/encoders/encoder.h"

namespace velmo::engine {

class CAPEEncoder : public CEncoder {
 public:
  CAPEEncoder() = default;
  ~CAPEEncoder() override;

  // 0 -> 1000 (fast), 1 -> 3000 (high), 2 -> 4000 (extra high), any other value -> value / 1000.
  static int CompressionLevel(uint32_t quality);

  int DoOpen(const char* path) override;
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  int DoSetTagData(const tags::TagRecord* tags) override;
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  // -1 when the file could not be finished or tagged (the job then removes the target).
  int DoClose() override;

 private:
  void Release();

  MacLibrary library_;
  // The library's entry points, bound together on open and dropped together on release.
  struct EntryPoints {
    ApeCompressCreateFn create = nullptr;
    ApeCompressDestroyFn destroy = nullptr;
    ApeCompressStartFn start = nullptr;
    ApeCompressAddDataFn addData = nullptr;
    ApeCompressFinishFn finish = nullptr;
    TagFileSimpleFn tagFile = nullptr;
  };
  EntryPoints api_;
  APE_COMPRESS_HANDLE compressor_ = nullptr;
  std::string path_;
  const tags::TagRecord* tags_ = nullptr;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace velmo::engine
