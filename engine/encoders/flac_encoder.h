// FLAC targets: libFLAC's stream encoder, configured from the source's PCM layout and a
// compression level derived from the quality value. Tags become one Vorbis comment block, so
// the library is started only once the tags are known (DoSetTagData or the first DoWrite).
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/encoders/encoder.h"

namespace velmo::engine {

class CFLACEncoder : public CEncoder {
 public:
  CFLACEncoder();
  ~CFLACEncoder() override;

  int DoOpen(const char* path) override;
  // 8-, 16-, 24- and 32-bit integer PCM, 1 to 8 channels; other layouts are refused.
  int DoSetFormat(const PcmFormat* format, uint32_t quality) override;
  int DoSetTagData(const tags::TagRecord* tags) override;
  // Takes chunks of any length; a partial sample frame is kept for the next chunk.
  int32_t DoWrite(const void* buffer, uint32_t bytes) override;
  // Finishes the stream. -1 when the target is not complete; a failure that shows only while
  // finishing adds "<conversion engine failed to write data to disk>" to the report.
  int DoClose() override;

  // The encoder's quality number (see QualityValue) to a libFLAC compression level 0..8.
  static unsigned CompressionLevel(uint32_t quality);

 private:
  class TargetFile;
  struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
  };

  static FLAC__StreamEncoderWriteStatus WriteCallback(const FLAC__StreamEncoder*,
                                                      const FLAC__byte buffer[], size_t bytes,
                                                      uint32_t samples, uint32_t frame,
                                                      void* client);
  static FLAC__StreamEncoderSeekStatus SeekCallback(const FLAC__StreamEncoder*,
                                                    FLAC__uint64 offset, void* client);
  static FLAC__StreamEncoderTellStatus TellCallback(const FLAC__StreamEncoder*,
                                                    FLAC__uint64* offset, void* client);

  // Creates the target and starts the library; on failure the library is deleted and every
  // later write fails.
  bool Start();
  bool BuildCommentBlock(const tags::TagRecord& tags);
  void ConvertFrames(const uint8_t* in, size_t frames, FLAC__int32* out) const;
  void ReleaseAll();

  FLAC__StreamEncoder* encoder_ = nullptr;
  std::string path_;
  std::unique_ptr<TargetFile> file_;
  std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> comments_;
  FLAC__StreamMetadata* metadataBlocks_[1] = {nullptr};

  std::vector<FLAC__int32> samples_;  // reused from chunk to chunk
  std::vector<uint8_t> carry_;        // bytes of a sample frame split between two chunks
  unsigned channels_ = 0;
  unsigned sampleBytes_ = 0;  // bytes per sample in the input: 1 (unsigned), 2, 3 or 4
  unsigned frameBytes_ = 0;
  bool formatSet_ = false;
  bool startPending_ = false;
  bool started_ = false;
  bool failed_ = false;  // a write failed: the target is incomplete
};

}  // namespace velmo::engine
