// Helpers of the APE tests: the Monkey's Audio library's entry points driven directly, and
// the facts of an APE file read back from its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::apetest {

struct Decoded {
  bool opened = false;
  int error = 0;  // of the last failing call
  int channels = 0, bits = 0, rate = 0, blockAlign = 0;
  int64_t totalBlocks = 0;
  std::vector<uint8_t> pcm;
};
// Reads the whole file through c_APEDecompress_*, `blocksPerCall` blocks at a time.
Decoded DecodeFile(const std::string& path, intptr_t blocksPerCall = 4096);

// Writes `pcm` through c_APECompress_*, handing it over in pieces of `chunk` bytes. 0 or the
// first error code.
int EncodeFile(const std::string& path, int channels, int bits, uint32_t rate, int level,
               const std::vector<uint8_t>& pcm, size_t chunk = 65536);

// The descriptor, header and seek table of a version 3.99 file.
struct Layout {
  uint32_t version = 0, level = 0, flags = 0, blocksPerFrame = 0, finalFrameBlocks = 0, totalFrames = 0;
  uint32_t bits = 0, channels = 0, rate = 0;
  uint32_t seekTableBytes = 0, audioBytes = 0;
  std::vector<uint32_t> seekTable;
  std::vector<uint8_t> md5;       // as stored
  std::vector<uint8_t> md5OfFile;  // recomputed over the frames, the header and the seek table
};
Layout ReadLayout(const std::string& path);

}  // namespace velmo::apetest
