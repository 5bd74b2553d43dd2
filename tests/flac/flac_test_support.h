// Helpers shared by the FLAC tests: PCM generation, an MD5 of decoded output, libFLAC used
// directly as an independent reader of our files, and the reference tools as oracles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/pcm_format.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"
#include "engine/tags/tag_record.h"
#include "tests/common/codec_pump.h"
#include "tests/common/run_program.h"

namespace velmo::flactest {

std::string Md5Hex(const std::vector<uint8_t>& bytes);

// A fresh folder below the test's scratch area.
std::string ScratchDir(const std::string& name);
std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Deterministic interleaved little-endian PCM (8-bit unsigned) using the whole range: a sine
// sweep per channel plus noise, with the extreme values present.
std::vector<uint8_t> MakePcm(unsigned bits, unsigned channels, size_t frames, uint32_t seed);

using testsupport::DecodeResult;
// Reads an open decoder until it returns 0 or -1.
using testsupport::ReadAll;

// Encodes `pcm` into `path` through the encoder contract the way the job does, with the
// encoder of `formatCode` (FLAC unless told). `chunk` is the size of each DoWrite. Returns the
// result of Close (or the first failure, negative).
int EncodePcm(const std::string& path, const engine::PcmFormat& format, uint32_t quality,
              const std::vector<uint8_t>& pcm, const tags::TagRecord* tags,
              size_t chunk = 65536, uint32_t formatCode = 6);

// A FLAC file read with libFLAC alone.
struct LibFlacStream {
  unsigned channels = 0, bits = 0, rate = 0;
  uint64_t totalSamples = 0;
  std::vector<int32_t> samples;  // interleaved
  bool ok = false;
};
LibFlacStream LibFlacDecode(const std::string& path);
// The comments of the file's VORBIS_COMMENT block; nullopt when it has none.
std::optional<std::vector<std::string>> LibFlacComments(const std::string& path);

// Runs a program (searched in PATH) without a shell; exit status or -1; standard output in *out.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);
using testsupport::HaveTool;

}  // namespace velmo::flactest
