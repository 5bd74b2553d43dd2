// Drives a decoder into an encoder the way the conversion job does, for the MP3 tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tags/tag_record.h"
#include "tests/common/signals.h"

namespace velmo::mp3test {

struct PumpResult {
  int openSource = 0;
  int openTarget = 0;
  int setFormat = 0;
  bool readError = false;
  bool writeError = false;
  int close = 0;
  int lastProgress = 0;
};

// Converts `source` (decoder for `sourceFormat`) into `target` (encoder for `targetFormat`)
// at quality `q`. `tags`, when given, replaces the source's tags.
PumpResult Convert(uint32_t sourceFormat, const std::string& source, uint32_t targetFormat,
                   const std::string& target, uint32_t q, const velmo::tags::TagRecord* tags = nullptr);

// Decodes a whole file with the engine's decoder: its PCM (16-bit for MP3), format and tags.
struct EngineDecode {
  int open = -1;
  bool readError = false;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<uint8_t> pcm;
  velmo::tags::TagRecord tags;
  bool haveTags = false;
  int lastProgress = 0;
};
EngineDecode DecodeFile(uint32_t format, const std::string& path, uint32_t capacity = 65536);

inline std::vector<int16_t> AsS16(const std::vector<uint8_t>& bytes) { return testsupport::Samples16(bytes); }

}  // namespace velmo::mp3test
