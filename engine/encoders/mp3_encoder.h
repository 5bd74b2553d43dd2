// The encoder of MP3 targets (FormatCode 2). The audio is made by the LAME-style library or,
// when the run chose it (UseGogo), by the GOGO library; the tags are placed afterwards: the
// ID3v1 block appended, the ID3v2 tag put in front by replacing the target atomically.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/encoders/encoder.h"
#include "engine/encoders/mp3_backend.h"

namespace velmo::engine {

class CMP3Encoder final : public CEncoder {
 public:
  CMP3Encoder() = default;
  ~CMP3Encoder() override;

  int DoOpen(const char* path) override;
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  int DoSetTagData(const tags::TagRecord* tags) override;
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  int DoClose() override;

 private:
  std::unique_ptr<Mp3Backend> backend_;
  std::string path_;
  const tags::TagRecord* tags_ = nullptr;
};

}  // namespace velmo::engine
