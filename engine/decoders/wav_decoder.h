// The decoder of WAV files (FormatCode 1): hands out the file's own format record and
// delivers the bytes of the first "data" chunk unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/pcm_format.h"
#include "engine/decoders/decoder.h"
#include "engine/decoders/riff_reader.h"

namespace velmo::engine {

class CWAVDecoder final : public CDecoder {
 public:
  CWAVDecoder() = default;
  ~CWAVDecoder() override;

  // Fails for files the RIFF layout rules refuse and for PCM whose data chunk does not hold
  // one whole sample frame; a piece of a frame after the last whole one is not delivered.
  int DoOpen(const char* path) override;
  // The first "fmt " record, 18 bytes at least: PCM records with extra size 0, an extensible
  // record with an integer PCM sub-format as a plain PCM record, any other record unchanged
  // with its extra bytes after it (never more than the chunk holds). nullptr for a PCM record
  // without channels, rate or sample width, one whose block align is not channels x bytes per
  // sample, or a "fmt " body under 16 bytes.
  const PcmFormat* DoGetFormat() override;
  // WAV sources carry no tags this decoder reads.
  tags::TagRecord* DoGetTagData() override;
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  int DoClose() override;
  // True when the "data" chunk's stored size runs past the end of the file.
  bool DoEndedShort() const override { return dataCutShort_; }

  // The size of the data delivered in all (the stored size, or what the file holds).
  uint64_t DataSize() const { return dataSize_; }

 private:
  void ReleaseAll();

  riff::InputFile file_;
  // The record and its extra bytes, stored as records so the first one is a real object.
  std::vector<PcmFormat> record_;
  bool recordUsable_ = false;
  uint64_t dataSize_ = 0;
  uint64_t delivered_ = 0;
  bool dataCutShort_ = false;
};

}  // namespace velmo::engine
