#include "engine/encoders/flac_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "engine/encoders/quality_value.h"
#include "engine/tags/vorbis_comments.h"
#include "platform/file_descriptor.h"

namespace velmo::engine {
namespace {

static_assert(std::endian::native == std::endian::little, "PCM is read for a little-endian host");

// Little-endian PCM samples of kBytes each (1 = unsigned 8-bit) to signed 32-bit values.
template <unsigned kBytes>
void ToInt32(const uint8_t* in, size_t count, FLAC__int32* out) {
  for (size_t i = 0; i < count; ++i, in += kBytes) {
    if constexpr (kBytes == 1) {
      out[i] = static_cast<FLAC__int32>(in[0]) - 128;
    } else if constexpr (kBytes == 2) {
      int16_t s;
      std::memcpy(&s, in, 2);
      out[i] = s;
    } else if constexpr (kBytes == 3) {
      const uint32_t u = static_cast<uint32_t>(in[0]) << 8 | static_cast<uint32_t>(in[1]) << 16 |
                         static_cast<uint32_t>(in[2]) << 24;
      out[i] = static_cast<FLAC__int32>(u) >> 8;
    } else {
      std::memcpy(&out[i], in, 4);
    }
  }
}

}  // namespace

// The target file behind libFLAC's stream callbacks: one large write buffer in front of the
// descriptor, so encoded frames reach the disk in big pieces; seeking (for the final
// STREAMINFO) flushes first. Any failed write is remembered and fails the close.
class CFLACEncoder::TargetFile {
 public:
  static constexpr size_t kBufferBytes = 1 << 20;

  ~TargetFile() { Close(); }

  // Creates a new file only: whatever existed at the path was either removed by the
  // already-converted question or must not be overwritten (it may be someone's source).
  bool Open(const std::string& path) {
    file_ = platform::FileDescriptor::Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (!file_.IsOpen()) return false;
    buffer_.resize(kBufferBytes);
    return true;
  }

  bool Write(const uint8_t* data, size_t size) {
    if (failed_ || !file_.IsOpen()) return false;
    if (used_ + size > buffer_.size()) {
      if (!Flush()) return false;
      if (size >= buffer_.size()) return WriteAll(data, size);
    }
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return true;
  }

  bool Seek(uint64_t offset) {
    if (!Flush()) return false;
    if (::lseek(file_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      failed_ = true;
      return false;
    }
    filePos_ = offset;
    return true;
  }

  uint64_t Tell() const { return filePos_ + used_; }

  // True when everything written reached the file and the descriptor closed cleanly.
  bool Close() {
    bool ok = Flush();
    if (file_.IsOpen() && !file_.Close()) failed_ = true;
    return ok && !failed_;
  }

 private:
  bool Flush() {
    if (used_ == 0) return !failed_;
    const bool ok = WriteAll(buffer_.data(), used_);
    used_ = 0;
    return ok;
  }

  bool WriteAll(const uint8_t* data, size_t size) {
    if (failed_ || !file_.IsOpen()) return false;
    if (!platform::WriteAll(file_.Get(), data, size)) {
      failed_ = true;
      return false;
    }
    filePos_ += size;
    return true;
  }

  platform::FileDescriptor file_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t filePos_ = 0;  // file offset of the first buffered byte
  bool failed_ = false;
};

CFLACEncoder::CFLACEncoder() = default;

CFLACEncoder::~CFLACEncoder() {
  Close();
  ReleaseAll();
}

// Presets: low, normal and high are levels 0, 5 and 8. A custom value is the level itself,
// except that level 0 is listed as 10 in the custom table: custom 0 would reach the encoder
// as 0, which is the low preset's number.
unsigned CFLACEncoder::CompressionLevel(uint32_t quality) {
  static constexpr unsigned kPresetLevels[] = {0, 5, 8};
  static constexpr QualityValue kLevelZero = QualityValue::Custom(10);
  const QualityValue q = QualityValue::FromEncoderNumber(quality);
  if (q.IsPreset()) return kPresetLevels[q.PresetCode()];
  if (q == kLevelZero) return 0;
  return std::min<uint32_t>(q.CustomValue(), 8);
}

void CFLACEncoder::ReleaseAll() {
  // Deleting an initialised encoder finishes it through the callbacks: the file goes after it.
  if (encoder_ != nullptr) {
    FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
  }
  file_.reset();
  comments_.reset();
  metadataBlocks_[0] = nullptr;
  samples_ = {};
  carry_ = {};
  formatSet_ = startPending_ = started_ = failed_ = false;
}

int CFLACEncoder::DoOpen(const char* path) {
  ReleaseAll();
  if (path == nullptr) return -1;
  if (PrepareTarget(path) == -2) return -2;
  path_ = path;
  encoder_ = FLAC__stream_encoder_new();
  if (encoder_ == nullptr) return -1;
  startPending_ = true;
  return 0;
}

int CFLACEncoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (encoder_ == nullptr || !startPending_ || format == nullptr) return -1;
  const unsigned channels = format->channels;
  const unsigned bits = format->bitsPerSample;
  if (format->formatTag != kWaveFormatPcm || channels == 0 || channels > FLAC__MAX_CHANNELS ||
      format->blockAlign % channels != 0) {
    return -1;
  }
  // Samples are taken at their container width: a 20-bit source in 24-bit containers is coded
  // as 24 bits (its zero low bits cost next to nothing), so nothing is ever cut.
  const unsigned bytes = format->blockAlign / channels;
  if (bytes < 1 || bytes > 4 || bits == 0 || (bits + 7) / 8 != bytes ||
      !FLAC__format_sample_rate_is_valid(format->samplesPerSec)) {
    return -1;
  }
  const unsigned codedBits = bytes * 8;
  const bool subset = codedBits <= 24 && FLAC__format_sample_rate_is_subset(format->samplesPerSec);
  const bool ok = FLAC__stream_encoder_set_channels(encoder_, channels) &&
                  FLAC__stream_encoder_set_bits_per_sample(encoder_, codedBits) &&
                  FLAC__stream_encoder_set_sample_rate(encoder_, format->samplesPerSec) &&
                  FLAC__stream_encoder_set_compression_level(encoder_, CompressionLevel(quality)) &&
                  FLAC__stream_encoder_set_streamable_subset(encoder_, subset) &&
                  FLAC__stream_encoder_set_verify(encoder_, false);
  if (!ok) return -1;
  channels_ = channels;
  sampleBytes_ = bytes;
  frameBytes_ = format->blockAlign;
  formatSet_ = true;
  return 0;
}

bool CFLACEncoder::BuildCommentBlock(const tags::TagRecord& tags) {
  comments_.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  if (!comments_) return false;
  for (const std::string& entry : tags::BuildVorbisComments(tags)) {
    FLAC__StreamMetadata_VorbisComment_Entry e;
    e.length = static_cast<FLAC__uint32>(entry.size());
    e.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(entry.data()));
    // The library copies the entry and refuses one that is not a legal comment: left out.
    FLAC__metadata_object_vorbiscomment_append_comment(comments_.get(), e, true);
  }
  metadataBlocks_[0] = comments_.get();
  return FLAC__stream_encoder_set_metadata(encoder_, metadataBlocks_, 1) != 0;
}

int CFLACEncoder::DoSetTagData(const tags::TagRecord* tags) {
  if (encoder_ == nullptr || !startPending_ || !formatSet_ || tags == nullptr) return -1;
  bool built = false;
  try {
    built = BuildCommentBlock(*tags);
  } catch (...) {
    built = false;
  }
  if (!built) {
    // Without the block the stream still starts at the first write, untagged.
    comments_.reset();
    metadataBlocks_[0] = nullptr;
    FLAC__stream_encoder_set_metadata(encoder_, nullptr, 0);
    return -1;
  }
  return Start() ? 0 : -1;
}

bool CFLACEncoder::Start() {
  startPending_ = false;
  bool ok = encoder_ != nullptr && formatSet_;
  if (ok) {
    try {
      file_ = std::make_unique<TargetFile>();
      ok = file_->Open(path_);
    } catch (...) {
      ok = false;
    }
  }
  ok = ok && FLAC__stream_encoder_init_stream(encoder_, WriteCallback, SeekCallback, TellCallback,
                                              nullptr, this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  if (!ok) {
    if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
    encoder_ = nullptr;
    if (file_) file_->Close();
    file_.reset();
    return false;
  }
  started_ = true;
  return true;
}

void CFLACEncoder::ConvertFrames(const uint8_t* in, size_t frames, FLAC__int32* out) const {
  const size_t count = frames * channels_;
  switch (sampleBytes_) {
    case 1: ToInt32<1>(in, count, out); break;
    case 2: ToInt32<2>(in, count, out); break;
    case 3: ToInt32<3>(in, count, out); break;
    default: ToInt32<4>(in, count, out); break;
  }
}

int32_t CFLACEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (startPending_ && !Start()) return -1;
  if (encoder_ == nullptr || failed_) return -1;
  if (bytes == 0) return 0;
  if (buffer == nullptr) return -1;

  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t left = bytes;
  try {
    const size_t frames = (carry_.size() + left) / frameBytes_;
    if (samples_.size() < frames * channels_) samples_.resize(frames * channels_);
    size_t done = 0;
    if (!carry_.empty()) {
      // Complete the frame the previous chunk ended inside.
      const size_t need = std::min(frameBytes_ - carry_.size(), left);
      carry_.insert(carry_.end(), in, in + need);
      in += need;
      left -= need;
      if (carry_.size() == frameBytes_) {
        ConvertFrames(carry_.data(), 1, samples_.data());
        carry_.clear();
        done = 1;
      }
    }
    const size_t whole = left / frameBytes_;
    ConvertFrames(in, whole, samples_.data() + done * channels_);
    done += whole;
    in += whole * frameBytes_;
    left -= whole * frameBytes_;
    carry_.insert(carry_.end(), in, in + left);

    if (done > 0 && !FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(),
                                                              static_cast<uint32_t>(done))) {
      failed_ = true;
      return -1;
    }
  } catch (...) {
    failed_ = true;
    return -1;
  }
  return static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
}

int CFLACEncoder::DoClose() {
  int result = 0;
  if (!started_) {
    // Never started (refused format or failed start): no complete target exists.
    result = -1;
  } else if (encoder_ == nullptr) {
    result = -1;
  } else {
    // Finishing encodes the last samples and rewrites STREAMINFO through the callbacks.
    const bool finished = FLAC__stream_encoder_finish(encoder_) != 0;
    const bool closed = file_ && file_->Close();
    if (!finished || !closed || failed_) {
      result = -1;
      // A failed write was already reported by the job; a failure seen only now is ours.
      if (!failed_) ConversionReport::AddLocal(kDiskWriteFailed);
    }
  }
  ReleaseAll();
  return result;
}

FLAC__StreamEncoderWriteStatus CFLACEncoder::WriteCallback(const FLAC__StreamEncoder*,
                                                           const FLAC__byte buffer[], size_t bytes,
                                                           uint32_t, uint32_t, void* client) {
  auto* self = static_cast<CFLACEncoder*>(client);
  return self->file_ && self->file_->Write(buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus CFLACEncoder::SeekCallback(const FLAC__StreamEncoder*,
                                                         FLAC__uint64 offset, void* client) {
  auto* self = static_cast<CFLACEncoder*>(client);
  return self->file_ && self->file_->Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                  : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus CFLACEncoder::TellCallback(const FLAC__StreamEncoder*,
                                                         FLAC__uint64* offset, void* client) {
  auto* self = static_cast<CFLACEncoder*>(client);
  if (!self->file_) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = self->file_->Tell();
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

VELMO_REGISTER_ENCODER(kFormatFlac, CFLACEncoder)

}  // namespace velmo::engine
