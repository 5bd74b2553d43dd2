// The stream facts of an APE file's header, read before the file is handed to the decoder so
// that a header whose sizes cannot fit the file is refused before anything is allocated, and
// a stream without frames (which the decoder refuses) still opens as an empty stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::mac {

struct ApeStreamInfo {
  int version = 0;
  int level = 0;
  int channels = 0;
  int bitsPerSample = 0;
  uint32_t sampleRate = 0;
  uint32_t totalFrames = 0;
  uint64_t totalBlocks = 0;
};

// The header of the file at `path` (after a leading ID3v2 tag), or nullopt when the file
// holds no APE header or one whose sizes exceed the file.
std::optional<ApeStreamInfo> ReadApeHeader(const std::string& path);

}  // namespace velmo::mac
