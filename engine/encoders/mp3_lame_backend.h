// MP3 audio through the LAME-style library: one stream per target, 16-bit input chunk by
// chunk (8-bit input widened, wider input through the library's float entry at full
// precision), the VBR information frame written into the finished file.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/encoders/mp3_backend.h"
#include "engine/encoders/mp3_encoder_libraries.h"
#include "engine/encoders/mp3_pcm_input.h"
#include "platform/file_descriptor.h"

namespace velmo::engine {

class Mp3LameBackend final : public Mp3Backend {
 public:
  ~Mp3LameBackend() override;
  bool Open(const std::string& path) override;
  int SetFormat(const PcmFormat& format, uint32_t quality) override;
  int32_t Write(const void* buffer, uint32_t bytes) override;
  bool Finish() override;

 private:
  int32_t EncodeFrames(const uint8_t* data, size_t frames);
  bool WriteOut(uint32_t bytes);
  void CloseStream();

  LameFunctions fn_;
  std::string path_;
  platform::FileDescriptor file_;
  VlmBeStream stream_ = 0;
  bool streamOpen_ = false;
  uint32_t samplesPerChunk_ = 0;
  std::vector<uint8_t> output_;
  Mp3PcmKind kind_ = Mp3PcmKind::S16;
  int channels_ = 2;
  size_t frameBytes_ = 4;
  std::vector<uint8_t> carry_;  // a sample frame split between two writes
  std::vector<int16_t> narrow_;
  std::vector<float> left_, right_;
};

}  // namespace velmo::engine
