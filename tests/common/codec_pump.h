// Driving a registered decoder or encoder through its contract the way the conversion job
// does, for tests of one codec or of every codec at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/pcm_format.h"
#include "engine/decoders/decoder.h"
#include "engine/tags/tag_record.h"

namespace velmo::testsupport {

// Encodes `pcm` into `path` with the encoder registered for `formatCode`, in DoWrite blocks of
// `chunk` bytes and a final empty one. The result of Close, or a negative step code: -100 no
// encoder, -101 open, -102 format, -103 a write, -104 the final write.
int EncodePcm(uint32_t formatCode, const std::string& path, const engine::PcmFormat& format,
              uint32_t quality, const std::vector<uint8_t>& pcm, const tags::TagRecord* tags,
              size_t chunk = 65536);

struct DecodeResult {
  std::vector<uint8_t> pcm;
  int32_t lastRead = 0;       // 0 = clean end, -1 = read error
  int32_t lastProgress = -1;  // progress after the last read
  bool progressMonotonic = true;
};
// Reads an open decoder until it returns 0 or -1.
DecodeResult ReadAll(engine::CDecoder& decoder, uint32_t capacity = 65536);

// A record with all ten fields set, in scripts from Greek to CJK and an emoji, for tag round
// trips through a format and back.
tags::TagRecord NonLatinTenTags();

// Every format this build has both a registered decoder and a registered encoder for.
std::vector<uint32_t> FormatsWithBothCodecs();

}  // namespace velmo::testsupport
