// Writer of a complete APE file (version 3.99 layout): descriptor, header, seek table and
// frames, with the descriptor's MD5 over the coded data, the header and the seek table.
// PCM arrives in pieces of any size; whole frames are coded as soon as they are complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct AVMD5;

namespace velmo::mac {

// Seek entries reserved when the audio size is not known in advance; a longer stream moves
// its frames back once at the end to make room.
inline constexpr uint32_t kDefaultSeekEntries = 1024;

class ApeFileWriter {
 public:
  // `seekEntries`: seek entries reserved when the audio size is not known in advance.
  explicit ApeFileWriter(uint32_t seekEntries = kDefaultSeekEntries);
  ~ApeFileWriter();
  ApeFileWriter(const ApeFileWriter&) = delete;
  ApeFileWriter& operator=(const ApeFileWriter&) = delete;

  // Returns 0 or an error code of mac_api.h.
  int Start(const std::string& path, int channels, int bitsPerSample, uint32_t sampleRate,
            int64_t maxAudioBytes, int level);
  int Add(const uint8_t* data, size_t bytes);
  int Finish();

 private:
  int CodeFrame(const uint8_t* pcm, uint32_t blocks);
  int WriteAt(int64_t position, const uint8_t* data, size_t bytes);
  int GrowSeekTable(uint32_t entries);

  std::FILE* file_ = nullptr;
  AVMD5* md5_ = nullptr;
  int channels_ = 0;
  int bits_ = 0;
  uint32_t rate_ = 0;
  int level_ = 0;
  uint32_t blockAlign_ = 0;
  uint32_t blocksPerFrame_ = 0;
  uint32_t defaultSeekEntries_;
  uint32_t seekCapacity_ = 0;
  std::vector<uint32_t> frameOffsets_;  // from the start of the file
  uint32_t finalFrameBlocks_ = 0;
  uint64_t audioBytes_ = 0;
  int64_t writePosition_ = 0;
  std::vector<uint8_t> pending_;  // PCM of the frame being gathered
  std::vector<int32_t> samples_[2];
  std::vector<uint8_t> coded_;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace velmo::mac
