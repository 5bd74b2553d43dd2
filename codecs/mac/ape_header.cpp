/*
 * Opens the file, skips a leading ID3v2 tag and parses either the descriptor-and-header layout of
 * versions from 3980 or the older single header. It then checks the sizes against the file length
 * and returns the stream facts with the total block count. Reader makes every read sticky-fail, so
 * the fields are read unchecked and validated once at the end. A frame-less stream yields
 * totalBlocks 0.
 */
#include "codecs/mac/ape_header.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace velmo::mac {
namespace {

// Format flags consulted only in the pre-3980 header.
constexpr uint16_t kFlag8Bit = 1;
constexpr uint16_t kFlagPeakLevel = 4;
constexpr uint16_t kFlag24Bit = 8;
constexpr uint16_t kFlagSeekElements = 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class Reader {
 public:
  explicit Reader(std::FILE* f) : f_(f) {}
  // After the first short read, ok_ stays false, no further reads happen and Le16/Le32 return 0.
  bool Bytes(void* out, size_t n) { return ok_ = ok_ && std::fread(out, 1, n, f_) == n; }
  uint32_t Le16() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return b[0] | (uint32_t{b[1]} << 8);
  }
  uint32_t Le32() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* f_;
  bool ok_ = true;
};

// Offset of the data after a leading ID3v2 tag, or 0.
int64_t SkipId3v2(std::FILE* f) {
  uint8_t h[10];
  if (std::fread(h, 1, 10, f) != 10 || std::memcmp(h, "ID3", 3) != 0) return 0;
  // The size bytes are 7-bit syncsafe. If any has its top bit set, the tag is treated as absent.
  // Bytes 00 00 02 01 give 2 × 128 + 1 = 257, so the data starts at 267.
  if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) return 0;
  const int64_t size = (int64_t{h[6]} << 21) | (int64_t{h[7]} << 14) | (int64_t{h[8]} << 7) | h[9];
  // Header flag 0x10 marks a 10-byte footer after the tag.
  return 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
}

}  // namespace

std::optional<ApeStreamInfo> ReadApeHeader(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  std::FILE* f = file.get();
  if (fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
  const int64_t fileSize = ftello(f);
  const int64_t start = (std::rewind(f), SkipId3v2(f));
  // A tag that covers the whole file leaves no room for a header.
  if (start >= fileSize || fseeko(f, start, SEEK_SET) != 0) return std::nullopt;
  Reader r(f);
  char magic[4];
  if (!r.Bytes(magic, 4) || std::memcmp(magic, "MAC ", 4) != 0) return std::nullopt;
  ApeStreamInfo info;
  info.version = static_cast<int>(r.Le16());
  uint64_t tableBytes = 0;
  uint32_t blocksPerFrame = 0;
  uint32_t finalBlocks = 0;
  // Newer files carry a descriptor whose own length locates the header. The 16 bits after the
  // version are skipped.
  if (info.version >= 3980) {
    r.Le16();
    const uint32_t descriptorBytes = r.Le32();
    r.Le32();  // header bytes
    tableBytes = r.Le32();
    // The header is read from start + descriptorBytes, so descriptors longer than 52 bytes are
    // passed over.
    if (descriptorBytes < 52 || descriptorBytes > fileSize || fseeko(f, start + descriptorBytes, SEEK_SET) != 0)
      return std::nullopt;
    info.level = static_cast<int>(r.Le16());
    r.Le16();  // format flags
    blocksPerFrame = r.Le32();
    finalBlocks = r.Le32();
    info.totalFrames = r.Le32();
    info.bitsPerSample = static_cast<int>(r.Le16());
    info.channels = static_cast<int>(r.Le16());
    info.sampleRate = r.Le32();
  } else {
    info.level = static_cast<int>(r.Le16());
    const uint32_t flags = r.Le16();
    info.channels = static_cast<int>(r.Le16());
    info.sampleRate = r.Le32();
    r.Le32();  // stored WAV header bytes
    r.Le32();  // stored WAV trailer bytes
    info.totalFrames = r.Le32();
    finalBlocks = r.Le32();
    if ((flags & kFlagPeakLevel) != 0) r.Le32();
    // Without the seek-elements flag, the table holds one entry per frame.
    tableBytes = (flags & kFlagSeekElements) != 0 ? uint64_t{r.Le32()} * 4 : uint64_t{info.totalFrames} * 4;
    info.bitsPerSample = (flags & kFlag8Bit) != 0 ? 8 : (flags & kFlag24Bit) != 0 ? 24 : 16;
    // Old layouts imply the frame length: versions from 3950 use 294,912 blocks; 3900 and later,
    // or 3800 and later at level 4000, use 73728; anything earlier uses 9216.
    blocksPerFrame = info.version >= 3950 ? 73728 * 4
                     : (info.version >= 3900 || (info.version >= 3800 && info.level >= 4000)) ? 73728
                                                                                                : 9216;
  }
  if (!r.ok() || info.channels < 1 || info.channels > 2 || info.sampleRate == 0) return std::nullopt;
  if (info.bitsPerSample != 8 && info.bitsPerSample != 16 && info.bitsPerSample != 24) return std::nullopt;
  // Every frame has a seek entry of 4 bytes and at least 4 bytes of data.
  if (tableBytes > static_cast<uint64_t>(fileSize) || uint64_t{info.totalFrames} * 8 > static_cast<uint64_t>(fileSize))
    return std::nullopt;
  // The last frame must hold between 1 and blocksPerFrame blocks.
  if (info.totalFrames > 0 && (finalBlocks == 0 || finalBlocks > blocksPerFrame)) return std::nullopt;
  // For example, 3 frames of 73728 blocks with 1000 blocks in the last give 2 × 73728 + 1000 =
  // 148,456.
  info.totalBlocks = info.totalFrames == 0 ? 0 : uint64_t{info.totalFrames - 1} * blocksPerFrame + finalBlocks;
  return info;
}

}  // namespace velmo::mac
