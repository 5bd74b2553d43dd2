// MP3 audio through the GOGO library. The library runs its own frame loop on a thread of
// ours and pulls PCM through its input callback from a pipe; Write pushes into the pipe.
// Finish hands over the end of the input by closing the write end and joins the thread, so
// the library has closed the target before anything else touches it. When the library's
// loop ends early, Write stops with a failure instead of waiting on a full pipe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codecs/gogo/gogo_api.h"
#include "engine/encoders/mp3_backend.h"
#include "engine/encoders/mp3_encoder_libraries.h"
#include "engine/encoders/mp3_pcm_input.h"
#include "platform/file_descriptor.h"

namespace velmo::engine {

class Mp3GogoBackend final : public Mp3Backend {
 public:
  ~Mp3GogoBackend() override;
  bool Open(const std::string& path) override;
  int SetFormat(const PcmFormat& format, uint32_t quality) override;
  int32_t Write(const void* buffer, uint32_t bytes) override;
  bool Finish() override;

 private:
  void RunFrameLoop();
  bool PushAll(const uint8_t* data, size_t size);
  void ClosePipe();
  bool FinishEncoding();

  GogoFunctions fn_;
  bool bound_ = false;
  std::string path_;
  GogoInputRecord input_{};
  Mp3PcmKind kind_ = Mp3PcmKind::S16;
  std::vector<int32_t> converted_;  // float input as 32-bit integers

  platform::FileDescriptor writeFd_;
  platform::FileDescriptor readFd_;
  platform::FileDescriptor endedFd_;  // becomes readable when the frame loop has ended
  std::thread thread_;
  // Results of the frame loop, read after the join.
  MERET lastFrameResult_ = ME_NOERR;
  MERET closeResult_ = ME_NOERR;
  MERET endResult_ = ME_NOERR;
  std::unique_lock<std::mutex> encoding_;  // held from Open to the end of the encoding
};

}  // namespace velmo::engine
