// Reading RIFF WAVE files: a read-only file, the walk over the sub-chunks of the "WAVE" form,
// the layout the WAV decoder needs (first "fmt " body, first "data" chunk) and the format tag
// the source collection uses to recognise WAV files.
//
// Walk rules: the first top-level RIFF chunk of form type "WAVE" is used; its sub-chunks are
// visited in order, each followed by a pad byte when its size is odd; a sub-chunk whose body
// runs past the end of the RIFF chunk makes the walk fail; the walk ends when no complete
// chunk header is left inside the RIFF chunk and the file. A RIFF or "data" size of all ones
// means "unknown": the chunk runs to the end of the file. Sizes are never trusted beyond what
// the file holds: nothing is allocated or read from a size field alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace velmo::engine::riff {

// A file opened read-only by its UTF-8 path; closed when destroyed.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a regular file; false when it cannot be opened or is not a regular file.
  bool Open(const std::string& utf8Path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // The size of the file when it was opened.
  uint64_t Size() const { return size_; }

  // Reads up to `size` bytes at `offset`, retrying short reads until the file ends. Returns
  // the number of bytes read (less than `size` only at the end of the file), or -1.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // The same at the current position of the file, which it advances.
  int64_t Read(void* buffer, size_t size);
  // Sets the current position; false on failure.
  bool Seek(uint64_t offset);
  // Tells the system the file will be read from start to end (larger read-ahead).
  void AdviseSequential() const;

 private:
  platform::FileDescriptor file_;
  uint64_t size_ = 0;
};

struct ChunkHeader {
  uint32_t id = 0;
  uint32_t size = 0;         // as stored
  uint64_t bodyOffset = 0;   // file offset of the first byte after the header
};

// Visits the sub-chunks of the first RIFF "WAVE" form of a file.
class WaveChunkWalker {
 public:
  enum class Step { kChunk, kEnd, kFailure };

  explicit WaveChunkWalker(const InputFile& file) : file_(file) {}
  // Finds the RIFF "WAVE" form; false when the file has none.
  bool Start();
  // The next sub-chunk (kChunk), no more sub-chunks (kEnd), or a sub-chunk running past the
  // RIFF chunk, or a read error (kFailure). After a chunk of unknown size nothing follows.
  Step Next(ChunkHeader& chunk);
  // End of the RIFF chunk's body as declared (UINT64_MAX when its size is unknown).
  uint64_t RiffEnd() const { return riffEnd_; }

 private:
  const InputFile& file_;
  uint64_t next_ = 0;
  uint64_t riffEnd_ = 0;
  bool started_ = false;
  bool done_ = false;
};

// What the WAV decoder takes from a file.
struct WaveLayout {
  // The first "fmt " body: its first min(size, kMaxFmtBytes) bytes; the file holds all of it.
  std::vector<uint8_t> fmt;
  uint32_t fmtSize = 0;         // the chunk's own size
  uint64_t dataOffset = 0;      // first byte of the first "data" chunk
  uint64_t dataSize = 0;        // its byte count, limited to what the file holds
  bool dataSizeLimited = false; // the stored size was unknown or ran past the end of the file
  bool dataCutShort = false;    // a stored (known) size runs past the end of the file
};

// A record is 18 bytes and may carry at most 65535 extra bytes; more of a "fmt " body is never
// needed.
inline constexpr uint32_t kMaxFmtBytes = 18 + 0xFFFF;

// The layout of a WAVE file by the walk rules, or nullopt when the file has no RIFF "WAVE"
// form, a sub-chunk runs past the RIFF chunk, the first "fmt " body is not wholly in the file,
// or there is no "fmt " or no non-empty "data" chunk. A "data" chunk that runs past the end of
// the file (or has the unknown size) is limited to the whole sample frames the file holds.
std::optional<WaveLayout> ReadWaveLayout(const InputFile& file);

// The format tag of a file's first "fmt " chunk, read as the source collection recognises WAV
// files: at least 18 bytes of the body (the chunk size when larger) must be in the file.
// WAVE_FORMAT_EXTENSIBLE with an integer PCM sub-format gives 1 (PCM). nullopt when the file
// cannot be opened, has no RIFF "WAVE" form or no readable "fmt " chunk.
std::optional<uint16_t> ReadWaveFormatTag(const std::string& utf8Path);

}  // namespace velmo::engine::riff
