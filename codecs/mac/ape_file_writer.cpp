/*
 * Writes a Monkey's Audio file in one pass. Start reserves room for the descriptor, header and a
 * seek table, and Add gathers PCM into whole frames. CodeFrame turns each frame into coded bytes
 * through EncodeFrame, writes them after the reserved room and records their offset. Finish codes
 * the remaining whole blocks, widens the seek table if more frames were written than reserved, and
 * fills in the header blocks last. The MD5 is fed the coded frames first and the header and table
 * at the end. Calls must run Start, any number of Add, then Finish; any write error sets failed_
 * and blocks later calls.
 */
#include "codecs/mac/ape_file_writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "codecs/mac/ape_checksums.h"
#include "codecs/mac/ape_frame_encoder.h"
#include "codecs/mac/mac_api.h"

namespace velmo::mac {
namespace {

// Sizes of the descriptor and header blocks as Finish writes them and ReadApeHeader reads them
// back; the seek table always starts at their sum, 76 bytes.
constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kHeaderBytes = 24;
constexpr uint16_t kFlagCreateWavHeader = 0x20;

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// 8-bit PCM is unsigned and is centred by subtracting 128, and 16-bit is sign-extended through
// int16_t. For 24-bit, shifting left by 8 and then arithmetically right by 8 copies bit 23 upward,
// so bytes FF FF FF give 0xFFFFFF00 >> 8 = -1.
int32_t SampleAt(const uint8_t* p, int bytesPerSample) {
  switch (bytesPerSample) {
    case 1: return int32_t{p[0]} - 128;
    case 2: return static_cast<int16_t>(p[0] | (p[1] << 8));
    default: {
      const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      return static_cast<int32_t>(v << 8) >> 8;
    }
  }
}

}  // namespace

// A request for zero entries becomes one, so seekCapacity_ is never zero.
ApeFileWriter::ApeFileWriter(uint32_t seekEntries) : defaultSeekEntries_(seekEntries == 0 ? 1 : seekEntries) {}

ApeFileWriter::~ApeFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
  av_free(md5_);
}

int ApeFileWriter::Start(const std::string& path, int channels, int bitsPerSample, uint32_t sampleRate,
                         int64_t maxAudioBytes, int level) {
  // A second Start on a writer that is still open is refused; Finish clears started_.
  if (started_) return kMacErrorBadParameter;
  if ((channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24) ||
      sampleRate == 0)
    return kMacErrorUnsupportedFormat;
  if (!IsEncoderLevel(level)) return kMacErrorBadParameter;
  md5_ = av_md5_alloc();
  if (md5_ == nullptr) return kMacErrorUndefined;
  av_md5_init(md5_);
  channels_ = channels;
  bits_ = bitsPerSample;
  rate_ = sampleRate;
  level_ = level;
  // Bytes per block, for example 2 channels of 16 bits give 4.
  blockAlign_ = static_cast<uint32_t>(channels * bitsPerSample / 8);
  blocksPerFrame_ = BlocksPerFrameForLevel(level);
  seekCapacity_ = defaultSeekEntries_;
  // A known size reserves exactly one entry per frame it can fill, rounded up. For example,
  // 10,000,000 bytes of 16-bit stereo is 2,500,000 blocks, which at 73728 blocks per frame needs
  // 34 entries. The result is capped at 2^20 entries.
  if (maxAudioBytes > 0) {
    const uint64_t blocks = static_cast<uint64_t>(maxAudioBytes) / blockAlign_;
    seekCapacity_ = static_cast<uint32_t>(std::max<uint64_t>(1, (blocks + blocksPerFrame_ - 1) / blocksPerFrame_));
    seekCapacity_ = std::min(seekCapacity_, 1u << 20);
  }
  // A new file only: an existing one is never overwritten.
  file_ = std::fopen(path.c_str(), "w+bx");
  if (file_ == nullptr) return kMacErrorIoWrite;
  started_ = true;
  // Frames start right after the reserved table, at 52 + 24 + 4 × capacity, which is 212 in the
  // example above.
  writePosition_ = kDescriptorBytes + kHeaderBytes + int64_t{seekCapacity_} * 4;
  return 0;
}

// Every write seeks first. GrowSeekTable alternates reads and writes on the same update stream,
// and C requires a seek between them.
int ApeFileWriter::WriteAt(int64_t position, const uint8_t* data, size_t bytes) {
  if (fseeko(file_, position, SEEK_SET) != 0 || std::fwrite(data, 1, bytes, file_) != bytes) {
    failed_ = true;
    return kMacErrorIoWrite;
  }
  return 0;
}

// Splits interleaved little-endian PCM into one int32 vector per channel, codes the frame and
// appends it at writePosition_. Both errors it returns set failed_.
int ApeFileWriter::CodeFrame(const uint8_t* pcm, uint32_t blocks) {
  const int bytesPerSample = bits_ / 8;
  for (int c = 0; c < channels_; ++c) {
    samples_[c].resize(blocks);
    for (uint32_t i = 0; i < blocks; ++i)
      samples_[c][i] = SampleAt(pcm + size_t{i} * blockAlign_ + size_t(c * bytesPerSample), bytesPerSample);
  }
  FrameSamples frame;
  frame.channels = channels_;
  frame.bits = bits_;
  frame.blocks = blocks;
  frame.channel[0] = samples_[0].data();
  frame.channel[1] = channels_ == 2 ? samples_[1].data() : nullptr;
  // The CRC covers the raw PCM bytes as they arrived, before the samples were widened.
  frame.crc = Crc32(0, pcm, size_t{blocks} * blockAlign_);
  coded_.clear();
  EncodeFrame(frame, level_, coded_);
  // Frame offsets go into a 32-bit seek table, so no frame may end past 2^32 - 1.
  if (writePosition_ + static_cast<int64_t>(coded_.size()) > int64_t{UINT32_MAX}) {
    failed_ = true;  // seek entries are 32-bit offsets
    return kMacErrorIoWrite;
  }
  if (WriteAt(writePosition_, coded_.data(), coded_.size()) != 0) return kMacErrorIoWrite;
  // Digest input follows file order for the frames. GrowSeekTable later moves these bytes without
  // changing them, so the digest stays valid.
  av_md5_update(md5_, coded_.data(), coded_.size());
  frameOffsets_.push_back(static_cast<uint32_t>(writePosition_));
  writePosition_ += static_cast<int64_t>(coded_.size());
  audioBytes_ += coded_.size();
  // Each call overwrites this, so after Finish it holds the block count of the last frame written.
  finalFrameBlocks_ = blocks;
  return 0;
}

// Copies input into pending_ until a full frame is held and codes it at once. Input of any length
// may span several frames or end mid-frame. On error, the pending bytes stay and failed_ blocks
// further calls.
int ApeFileWriter::Add(const uint8_t* data, size_t bytes) {
  if (!started_ || failed_) return kMacErrorUndefined;
  const size_t frameBytes = size_t{blocksPerFrame_} * blockAlign_;
  while (bytes > 0) {
    // Never takes more than the frame still needs. With 16-bit stereo at level 2000 a frame is
    // 73728 × 4 = 294,912 bytes.
    const size_t take = std::min(bytes, frameBytes - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    bytes -= take;
    if (pending_.size() == frameBytes) {
      if (const int rc = CodeFrame(pending_.data(), blocksPerFrame_); rc != 0) return rc;
      pending_.clear();
    }
  }
  return 0;
}

// Moves the coded frames back so that the seek table can hold `entries` entries.
int ApeFileWriter::GrowSeekTable(uint32_t entries) {
  // Only called when entries exceeds seekCapacity_, so the shift is positive; 1100 frames in 1024
  // reserved entries move everything by 304 bytes.
  const int64_t shift = int64_t{entries - seekCapacity_} * 4;
  const int64_t dataStart = kDescriptorBytes + kHeaderBytes + int64_t{seekCapacity_} * 4;
  std::vector<uint8_t> chunk(1 << 20);
  int64_t end = writePosition_;
  // Copies 1 MiB chunks from the end toward dataStart. Because the data moves to higher offsets,
  // each chunk lands only on bytes that have already been read.
  while (end > dataStart) {
    const int64_t begin = std::max(dataStart, end - static_cast<int64_t>(chunk.size()));
    const size_t n = static_cast<size_t>(end - begin);
    if (fseeko(file_, begin, SEEK_SET) != 0 || std::fread(chunk.data(), 1, n, file_) != n) {
      failed_ = true;
      return kMacErrorIoRead;
    }
    if (WriteAt(begin + shift, chunk.data(), n) != 0) return kMacErrorIoWrite;
    end = begin;
  }
  // Every recorded offset moves by the same shift and must still fit the 32-bit table.
  for (auto& offset : frameOffsets_) {
    if (int64_t{offset} + shift > int64_t{UINT32_MAX}) {
      failed_ = true;
      return kMacErrorIoWrite;
    }
    offset += static_cast<uint32_t>(shift);
  }
  writePosition_ += shift;
  seekCapacity_ = entries;
  return 0;
}

int ApeFileWriter::Finish() {
  if (!started_ || failed_) return kMacErrorUndefined;
  // A trailing partial block cannot be coded and is left out.
  const uint32_t blocks = static_cast<uint32_t>(pending_.size() / blockAlign_);
  if (blocks > 0) {
    if (const int rc = CodeFrame(pending_.data(), blocks); rc != 0) return rc;
  }
  pending_.clear();
  // frameOffsets_ gets one entry per coded frame, so this is the total frame count.
  const auto frames = static_cast<uint32_t>(frameOffsets_.size());
  if (frames > seekCapacity_) {
    if (const int rc = GrowSeekTable(frames); rc != 0) return rc;
  }

  // Header fields in the order ReadApeHeader reads them for versions from 3980: level, flags,
  // blocks per frame, blocks in the final frame, frame count, bits, channels and sample rate.
  uint8_t header[kHeaderBytes] = {};
  PutLe16(header + 0, static_cast<uint32_t>(level_));
  PutLe16(header + 2, kFlagCreateWavHeader);
  PutLe32(header + 4, blocksPerFrame_);
  // A file with no frames stores 0 final blocks, which ReadApeHeader accepts only when the frame
  // count is also 0.
  PutLe32(header + 8, frames == 0 ? 0 : finalFrameBlocks_);
  PutLe32(header + 12, frames);
  PutLe16(header + 16, static_cast<uint32_t>(bits_));
  PutLe16(header + 18, static_cast<uint32_t>(channels_));
  PutLe32(header + 20, rate_);

  // Reserved entries beyond the frame count stay zero.
  std::vector<uint8_t> seekTable(size_t{seekCapacity_} * 4, 0);
  for (uint32_t i = 0; i < frames; ++i) PutLe32(seekTable.data() + size_t{i} * 4, frameOffsets_[i]);

  // The header and the table enter the digest after all coded frames.
  av_md5_update(md5_, header, kHeaderBytes);
  av_md5_update(md5_, seekTable.data(), seekTable.size());
  uint8_t digest[16];
  av_md5_final(md5_, digest);

  uint8_t descriptor[kDescriptorBytes] = {};
  std::memcpy(descriptor, "MAC ", 4);
  PutLe16(descriptor + 4, kFileVersion);
  PutLe32(descriptor + 8, kDescriptorBytes);
  PutLe32(descriptor + 12, kHeaderBytes);
  PutLe32(descriptor + 16, static_cast<uint32_t>(seekTable.size()));
  PutLe32(descriptor + 20, 0);  // no stored WAV header
  // The 64-bit coded-audio size is stored as two 32-bit halves, low first.
  PutLe32(descriptor + 24, static_cast<uint32_t>(audioBytes_));
  PutLe32(descriptor + 28, static_cast<uint32_t>(audioBytes_ >> 32));
  PutLe32(descriptor + 32, 0);  // no stored WAV trailer
  std::memcpy(descriptor + 36, digest, 16);

  if (WriteAt(0, descriptor, kDescriptorBytes) != 0 || WriteAt(kDescriptorBytes, header, kHeaderBytes) != 0 ||
      WriteAt(kDescriptorBytes + kHeaderBytes, seekTable.data(), seekTable.size()) != 0)
    return kMacErrorIoWrite;
  // file_ and started_ are cleared before flushing, so the destructor never closes the file again,
  // even when the flush or close fails.
  std::FILE* file = file_;
  file_ = nullptr;
  started_ = false;
  if (std::fflush(file) != 0 || std::fclose(file) != 0) return kMacErrorIoWrite;
  return 0;
}

}  // namespace velmo::mac
