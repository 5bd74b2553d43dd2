// What stands in for the Windows Media runtime's writer and its file sink: a WMA file written
// by FFmpeg (the wmav2 encoder, the ASF muxer, libswresample for the PCM input) from the profile
// the codec search built. Attributes are placed in the header's description objects; errors of
// the file sink while writing go to the status callbacks registered on the sink, and the
// writing ends with that error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/pcm_format.h"
#include "platform/com.h"
#include "wma/asf_description.h"
#include "wma/wm_status_callback.h"
#include "wma/wma_profile.h"
#include "wma/wma_writer_status.h"

namespace velmo::wma {

class WmaFileWriter {
 public:
  WmaFileWriter();
  ~WmaFileWriter();
  WmaFileWriter(const WmaFileWriter&) = delete;
  WmaFileWriter& operator=(const WmaFileWriter&) = delete;

  // The file to create when writing begins (a wide path, see text::PathToLocal).
  com::HRESULT SetOutputFilename(const com::WCHAR* path);
  // One audio stream whose format the encoder produces.
  com::HRESULT SetProfile(const WmaProfile& profile);
  // 1 once a profile is set.
  com::HRESULT GetInputCount(uint32_t* count) const;
  // The PCM input of input 0: integer PCM of 8, 16, 24 or 32 bits with the stream's channel
  // count and sample rate (an 18-byte record).
  com::HRESULT SetInputFormat(uint32_t input, const engine::PcmFormat& format);
  // A file-level text attribute; only before writing begins.
  com::HRESULT SetAttribute(uint16_t stream, std::u16string_view name, std::u16string_view value);
  // Creates the file and writes its header.
  com::HRESULT BeginWriting();
  // PCM of input 0 at `time` (100 ns units; never earlier than the previous sample's). Any
  // number of bytes: a partial sample frame waits for the rest.
  com::HRESULT WriteSample(uint32_t input, uint64_t time, const void* data, uint32_t size);
  // Encodes what is left, finishes the file and closes it. The sink's error when it failed.
  com::HRESULT EndWriting();

  // The file sink's callback registration.
  StatusRegistration& Sink();

 private:
  class FileSink;
  class Output;
  std::string path_;
  bool pathSet_ = false;
  std::unique_ptr<WmaStreamConfig> stream_;
  engine::PcmFormat input_{};
  bool inputSet_ = false;
  std::vector<AsfTextAttribute> attributes_;
  std::unique_ptr<Output> output_;
  std::unique_ptr<FileSink> sink_;
  uint64_t lastTime_ = 0;
};

}  // namespace velmo::wma
