// One of the MP3 writer's two ways to produce the audio of a target: the LAME-style library
// (the writer owns the output file) or the GOGO library (the library writes the file, fed
// through a pipe from its own thread).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/pcm_format.h"

namespace velmo::engine {

class Mp3Backend {
 public:
  virtual ~Mp3Backend() = default;
  // Binds the library and names or creates the target; false on failure.
  virtual bool Open(const std::string& path) = 0;
  // 0 = configured, -1 = refused.
  virtual int SetFormat(const PcmFormat& format, uint32_t quality) = 0;
  // -1 = failed; otherwise the bytes taken or produced.
  virtual int32_t Write(const void* buffer, uint32_t bytes) = 0;
  // Finishes the audio and closes the target; afterwards nothing of the library runs. True
  // when the audio is complete on disk (or nothing was ever configured).
  virtual bool Finish() = 0;
};

}  // namespace velmo::engine
