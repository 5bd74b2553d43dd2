// The encoder of WAV files (FormatCode 1): writes the PCM stream unchanged into a RIFF WAVE
// file with an 18-byte "fmt " record (plus the record's extra bytes for formats that have
// them) and a "data" chunk whose size is filled in when the file is closed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/pcm_format.h"
#include "engine/encoders/encoder.h"
#include "engine/encoders/output_file.h"

namespace velmo::engine {

class CWAVEncoder final : public CEncoder {
 public:
  // The largest RIFF size a 32-bit size field can hold.
  static constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFu;

  CWAVEncoder() = default;
  ~CWAVEncoder() override;

  int DoOpen(const char* path) override;
  // Prepares the header, which reaches the file with the first samples (a failure to write it
  // shows in DoWrite or DoClose); the quality value is not used. A non-PCM record is followed
  // by its extra bytes (extraSize of them), which are written too; PCM records are written as
  // 18 bytes with extra size 0, or, for more than two channels or more than 16 bits, as a
  // 40-byte WAVE_FORMAT_EXTENSIBLE record (integer PCM, the standard channel mask).
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  // WAV targets carry no tags: always -1.
  int DoSetTagData(const tags::TagRecord* tags) override;
  // Appends the bytes; 0 bytes writes nothing. Refuses (-1, nothing written) a block that
  // would make the file too large for its 32-bit RIFF size.
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  // Writes the pad byte and the chunk sizes; reports "<conversion engine failed to write data
  // to disk>" and returns -1 when that fails.
  int DoClose() override;

  // Lowers the RIFF size limit, so the refusal can be tried without writing 4 GiB.
  void SetRiffSizeLimitForTests(uint64_t limit) { riffSizeLimit_ = limit; }

 private:
  uint64_t RiffSizeFor(uint64_t dataBytes) const;

  OutputFile file_;
  std::string path_;
  uint32_t fmtBytes_ = 0;         // body size of the "fmt " chunk written
  uint64_t dataSizeOffset_ = 0;   // file offset of the "data" chunk's size field
  uint64_t dataBytes_ = 0;
  bool headerTried_ = false;
  bool headerWritten_ = false;
  uint64_t riffSizeLimit_ = kMaxRiffSize;
};

}  // namespace velmo::engine
