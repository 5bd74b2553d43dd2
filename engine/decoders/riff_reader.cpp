/*
 * Reads the structure of RIFF WAVE files. InputFile wraps a descriptor of a regular file with its
 * size, positional and sequential reads. WaveChunkWalker finds the RIFF "WAVE" form among
 * top-level chunks, then steps through its subchunks, clipping to the form's declared end.
 * ReadWaveLayout uses it to collect the first "fmt " body and the extent of the first "data"
 * chunk, trimmed to what the file holds, and ReadWaveFormatTag to get just the format tag. Start
 * must succeed before Next returns chunks.
 */
#include "engine/decoders/riff_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "engine/decoders/riff_chunk.h"
#include "platform/file_descriptor.h"

namespace velmo::engine::riff {
namespace {

// Stands for a RIFF form of unknown size, so no end limits the walk.
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();
// Top-level chunks skipped while looking for the RIFF "WAVE" form; real files start with it.
constexpr int kMaxTopLevelChunks = 256;
// Bytes of a "fmt " body the source collection reads at least.
constexpr uint64_t kDetectFmtBytes = 18;
// Offset of the block-align field in a "fmt " body.
constexpr size_t kBlockAlignOffset = 12;

// Bodies are padded to an even length: a 5-byte body occupies 6.
uint64_t PaddedSize(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1u); }

}  // namespace

bool InputFile::Open(const std::string& utf8Path) {
  Close();
  file_ = platform::OpenRegularFileForReading(utf8Path);
  struct stat st {};
  // Failure leaves the object closed with size_ 0.
  if (!file_.IsOpen() || ::fstat(file_.Get(), &st) != 0) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void InputFile::Close() {
  file_.Close();
  size_ = 0;
}

int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (!file_.IsOpen()) return -1;
  return platform::ReadFullAt(file_.Get(), buffer, size, offset);
}

int64_t InputFile::Read(void* buffer, size_t size) {
  if (!file_.IsOpen()) return -1;
  return platform::ReadFull(file_.Get(), buffer, size);
}

bool InputFile::Seek(uint64_t offset) {
  // An offset off_t cannot hold is refused instead of wrapping.
  if (!file_.IsOpen() || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  return ::lseek(file_.Get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void InputFile::AdviseSequential() const {
  if (file_.IsOpen()) ::posix_fadvise(file_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool WaveChunkWalker::Start() {
  started_ = false;
  done_ = false;
  uint64_t pos = 0;
  for (int i = 0; i < kMaxTopLevelChunks; ++i) {
    uint8_t head[12];
    if (file_.ReadAt(pos, head, sizeof head) != static_cast<int64_t>(sizeof head)) return false;
    const uint32_t id = LoadLe32(head);
    const uint32_t size = LoadLe32(head + 4);
    // riffEnd_ is the end of the form's declared body; subchunks start 12 bytes in, after the
    // "WAVE" id.
    if (id == kRiffId && LoadLe32(head + 8) == kWaveId) {
      riffEnd_ = size == kUnknownSize ? kNoEnd : pos + kChunkHeaderBytes + size;
      next_ = pos + sizeof head;
      started_ = true;
      return true;
    }
    // A non-RIFF chunk of unknown size cannot be stepped over.
    if (size == kUnknownSize) return false;
    // Example: a chunk at 0 of size 5 puts the next at 8 + 6 = 14.
    pos += kChunkHeaderBytes + PaddedSize(size);
    if (pos >= file_.Size()) return false;
  }
  return false;
}

WaveChunkWalker::Step WaveChunkWalker::Next(ChunkHeader& chunk) {
  if (!started_ || done_) return Step::kEnd;
  const uint64_t headerEnd = next_ + kChunkHeaderBytes;
  // A header crossing the form's end or the file's end ends the walk without failure.
  if (headerEnd > riffEnd_ || headerEnd > file_.Size()) {
    done_ = true;
    return Step::kEnd;
  }
  uint8_t head[kChunkHeaderBytes];
  if (file_.ReadAt(next_, head, sizeof head) != static_cast<int64_t>(sizeof head)) {
    done_ = true;
    return Step::kFailure;
  }
  chunk.id = LoadLe32(head);
  chunk.size = LoadLe32(head + 4);
  chunk.bodyOffset = headerEnd;
  if (chunk.id == kDataId && chunk.size == kUnknownSize) {
    // Written without going back to fill in the size: the samples run to the end.
    done_ = true;
    return Step::kChunk;
  }
  // A body past the form's end fails, while one past only the file's end is returned, for a
  // cut-off file.
  if (chunk.bodyOffset + chunk.size > riffEnd_) {
    done_ = true;
    return Step::kFailure;
  }
  next_ = chunk.bodyOffset + PaddedSize(chunk.size);
  return Step::kChunk;
}

std::optional<WaveLayout> ReadWaveLayout(const InputFile& file) {
  WaveChunkWalker walker(file);
  if (!walker.Start()) return std::nullopt;

  WaveLayout layout;
  bool haveFmt = false;
  bool haveData = false;
  ChunkHeader chunk;
  for (;;) {
    const auto step = walker.Next(chunk);
    if (step == WaveChunkWalker::Step::kFailure) return std::nullopt;
    if (step == WaveChunkWalker::Step::kEnd) break;
    // Only the first "fmt " and "data" chunks count; later ones are passed over.
    if (chunk.id == kFmtId && !haveFmt) {
      // The whole body must be in the file; only the part a record can use is kept.
      if (chunk.bodyOffset + chunk.size > file.Size()) return std::nullopt;
      const uint32_t keep = std::min(chunk.size, kMaxFmtBytes);
      layout.fmt.resize(keep);
      if (file.ReadAt(chunk.bodyOffset, layout.fmt.data(), keep) != keep) return std::nullopt;
      layout.fmtSize = chunk.size;
      haveFmt = true;
    } else if (chunk.id == kDataId && !haveData) {
      layout.dataOffset = chunk.bodyOffset;
      // dataCutShort marks a declared size the file does not hold.
      layout.dataCutShort =
          chunk.size != kUnknownSize && chunk.bodyOffset + chunk.size > file.Size();
      const uint64_t fileEnd = std::min(file.Size(), walker.RiffEnd());
      // Bytes from the body start to the nearer of file end and form end; 0 when the body starts
      // past both.
      const uint64_t held = fileEnd > chunk.bodyOffset ? fileEnd - chunk.bodyOffset : 0;
      // Example: declared 1000 with 600 held gives dataSize 600 and dataSizeLimited.
      if (chunk.size == kUnknownSize || chunk.size > held) {
        layout.dataSize = chunk.size == kUnknownSize ? held : std::min<uint64_t>(chunk.size, held);
        layout.dataSizeLimited = true;
      } else {
        layout.dataSize = chunk.size;
      }
      haveData = true;
    }
  }
  if (!haveFmt || !haveData) return std::nullopt;
  if (layout.dataSizeLimited && layout.fmt.size() >= kBlockAlignOffset + 2) {
    // A cut-off file: keep whole sample frames only.
    const uint16_t blockAlign = LoadLe16(layout.fmt.data() + kBlockAlignOffset);
    // Example: blockAlign 4 and 1002 bytes leave 1000.
    if (blockAlign > 1) layout.dataSize -= layout.dataSize % blockAlign;
  }
  if (layout.dataSize == 0) return std::nullopt;
  return layout;
}

std::optional<uint16_t> ReadWaveFormatTag(const std::string& utf8Path) {
  InputFile file;
  if (!file.Open(utf8Path)) return std::nullopt;
  WaveChunkWalker walker(file);
  if (!walker.Start()) return std::nullopt;
  ChunkHeader chunk;
  for (;;) {
    if (walker.Next(chunk) != WaveChunkWalker::Step::kChunk) return std::nullopt;
    if (chunk.id != kFmtId) continue;
    // At least 18 bytes are required even from a shorter body, and the file must hold them.
    const uint64_t wanted = std::max<uint64_t>(chunk.size, kDetectFmtBytes);
    if (chunk.bodyOffset + wanted > file.Size()) return std::nullopt;
    // Zeroed so bytes past what is read compare as zero.
    uint8_t head[kExtensibleFmtBytes] = {};
    const auto readable = static_cast<size_t>(std::min<uint64_t>(wanted, sizeof head));
    if (file.ReadAt(chunk.bodyOffset, head, readable) != static_cast<int64_t>(readable)) {
      return std::nullopt;
    }
    // Extensible integer PCM reports tag 1; the size is cut to what was read, so a short body
    // fails the 40-byte test.
    if (IsExtensiblePcm(head, std::min<uint64_t>(chunk.size, readable))) return uint16_t{1};
    return LoadLe16(head);
  }
}

}  // namespace velmo::engine::riff
