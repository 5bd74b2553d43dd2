#include "engine/decoders/flac_decoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "common/format_code.h"
#include "engine/tags/vorbis_comments.h"

namespace velmo::engine {
namespace {

static_assert(std::endian::native == std::endian::little, "PCM is packed for a little-endian host");

// How far the decode thread may run ahead of the reader. Larger pipes mean fewer wake-ups; the
// kernel may refuse the size, and then the default buffer serves.
constexpr int kPipeBytes = 1 << 20;
// Decoded frames are gathered and written in pieces of at least this size, so the reader is
// woken once per piece rather than once per frame.
constexpr size_t kPipeWriteBytes = 256 * 1024;

// Packs one frame's channel arrays into interleaved little-endian PCM of kBytes per sample
// (1 = unsigned 8-bit). `shift` widens streams whose width is not a multiple of 8 to the
// delivered width. kChannels 0 means the count is only known at run time.
template <unsigned kBytes, unsigned kChannels>
void Interleave(const FLAC__int32* const channels[], unsigned channelCount, size_t frames,
                unsigned shift, uint8_t* out) {
  const unsigned count = kChannels != 0 ? kChannels : channelCount;
  for (size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < count; ++c) {
      const uint32_t v = static_cast<uint32_t>(channels[c][i]) << shift;
      if constexpr (kBytes == 1) {
        *out = static_cast<uint8_t>(v + 128u);
      } else if constexpr (kBytes == 2) {
        const auto s = static_cast<uint16_t>(v);
        std::memcpy(out, &s, 2);
      } else if constexpr (kBytes == 3) {
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
      } else {
        std::memcpy(out, &v, 4);
      }
      out += kBytes;
    }
  }
}

template <unsigned kBytes>
void InterleaveAny(const FLAC__int32* const channels[], unsigned channelCount, size_t frames,
                   unsigned shift, uint8_t* out) {
  switch (channelCount) {
    case 1: Interleave<kBytes, 1>(channels, channelCount, frames, shift, out); break;
    case 2: Interleave<kBytes, 2>(channels, channelCount, frames, shift, out); break;
    default: Interleave<kBytes, 0>(channels, channelCount, frames, shift, out); break;
  }
}

}  // namespace

CFLACDecoder::~CFLACDecoder() {
  Close();
  ReleaseAll();
}

bool CFLACDecoder::OpenSource(const char* path) {
  // Non-blocking so that a FIFO or device named like a FLAC file cannot stall the open; only
  // regular files are read.
  sourceFd_ = platform::OpenRegularFileForReading(path);
  if (!sourceFd_.IsOpen()) return false;
  ::posix_fadvise(sourceFd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool CFLACDecoder::CreatePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipeRead_ = platform::FileDescriptor(fds[0]);
  pipeWrite_ = platform::FileDescriptor(fds[1]);
  ::fcntl(pipeWrite_.Get(), F_SETPIPE_SZ, kPipeBytes);
  return true;
}

int CFLACDecoder::DoOpen(const char* path) {
  ReleaseAll();
  abort_ = false;
  error_ = false;
  decodedSamples_ = 0;
  totalSamples_ = 0;
  pending_ = 0;
  pendingFrames_ = 0;
  haveFormat_ = false;
  format_ = PcmFormat{};
  tags_ = tags::TagRecord{};
  path_ = path != nullptr ? path : "";

  const auto fail = [this] {
    ReleaseAll();
    haveFormat_ = false;
    return -1;
  };
  if (path == nullptr || !OpenSource(path) || !CreatePipe()) return fail();

  decoder_ = FLAC__stream_decoder_new();
  if (decoder_ == nullptr) return fail();
  FLAC__stream_decoder_set_metadata_respond(decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // Archived music must come back exact: the stored MD5 sum (when the encoder wrote one) is
  // checked when the stream ends.
  FLAC__stream_decoder_set_md5_checking(decoder_, true);
  if (FLAC__stream_decoder_init_stream(decoder_, ReadCallback, nullptr, nullptr, nullptr, nullptr,
                                       WriteCallback, MetadataCallback, ErrorCallback,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return fail();
  }
  // The metadata callback fills the format and tag records here, on the caller's thread.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || error_ || !haveFormat_) {
    return fail();
  }
  try {
    thread_ = std::thread(&CFLACDecoder::DecodeThreadMain, this);
  } catch (...) {
    return fail();
  }
  return 0;
}

const PcmFormat* CFLACDecoder::DoGetFormat() { return haveFormat_ ? &format_ : nullptr; }

tags::TagRecord* CFLACDecoder::DoGetTagData() { return &tags_; }

int32_t CFLACDecoder::DoRead(void* buffer, uint32_t capacity) {
  if (error_ || !pipeRead_.IsOpen() || buffer == nullptr) return -1;
  size_t want = std::min<size_t>(capacity, INT32_MAX);
  if (format_.blockAlign != 0 && want >= format_.blockAlign) want -= want % format_.blockAlign;

  // The decode thread writes whole frames; reading until the request is filled (or the stream
  // ends) hands out whole sample frames and keeps the caller's block count low.
  const ssize_t got = platform::ReadFull(pipeRead_.Get(), buffer, want);
  if (got < 0 || error_) return -1;

  if (totalSamples_ != 0) {
    const double percent =
        static_cast<double>(decodedSamples_.load(std::memory_order_relaxed)) * 100.0 /
        static_cast<double>(totalSamples_);
    SetProgress(static_cast<int32_t>(std::min(percent, 100.0)));
  }
  return static_cast<int32_t>(got);
}

int CFLACDecoder::DoClose() {
  ReleaseAll();
  return 0;
}

void CFLACDecoder::ReleaseAll() {
  abort_ = true;
  // Closing the read end wakes a decode thread blocked on the full pipe: its write fails with
  // EPIPE, it sees the abort flag and libFLAC returns.
  pipeRead_.Close();
  if (thread_.joinable()) thread_.join();
  pipeWrite_.Close();
  if (decoder_ != nullptr) {
    FLAC__stream_decoder_delete(decoder_);
    decoder_ = nullptr;
  }
  sourceFd_.Close();
}

void CFLACDecoder::DecodeThreadMain() {
  // A write into a pipe whose reader has gone must fail with EPIPE, not kill the process.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  // Frame by frame, and no further once every promised sample is decoded: bytes after the
  // audio (an ID3v1 tag, junk) are never decoded, so they neither fail the stream nor reach
  // its MD5 check.
  bool finished = true;
  while (!AllSamplesDecoded() && !abort_ && !error_) {
    if (!FLAC__stream_decoder_process_single(decoder_)) {
      finished = false;
      break;
    }
    if (FLAC__stream_decoder_get_state(decoder_) >= FLAC__STREAM_DECODER_END_OF_STREAM) break;
  }
  if (!abort_ && !error_) FlushPending();
  if (!abort_) {
    const bool atEnd =
        finished && (AllSamplesDecoded() || FLAC__stream_decoder_get_state(decoder_) ==
                                                FLAC__STREAM_DECODER_END_OF_STREAM);
    // A stream that ends short of (or runs past) the sample count its STREAMINFO gives is
    // damaged; so is one whose decoded audio does not match the MD5 sum stored with it.
    const bool complete =
        totalSamples_ == 0 || decodedSamples_.load(std::memory_order_relaxed) == totalSamples_;
    const bool exact = atEnd && FLAC__stream_decoder_finish(decoder_) != 0;
    if (!atEnd || !complete || !exact) error_ = true;
  }
  // The flag is set before the end of the pipe becomes visible, so the reader never mistakes a
  // failed stream for a finished one.
  pipeWrite_.Close();
}

bool CFLACDecoder::WriteToPipe(const uint8_t* data, size_t size) {
  return platform::WriteAll(pipeWrite_.Get(), data, size);
}

FLAC__StreamDecoderWriteStatus CFLACDecoder::WriteFrame(const FLAC__Frame& frame,
                                                        const FLAC__int32* const channels[]) {
  if (abort_ || error_) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // A frame the library found in the bytes after the promised samples is not audio.
  if (AllSamplesDecoded()) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  // The delivered layout is fixed by STREAMINFO; a frame that disagrees would scramble it.
  if (frame.header.channels != format_.channels || frame.header.bits_per_sample != sourceBits_) {
    error_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const size_t frames = frame.header.blocksize;
  const size_t bytes = frames * format_.blockAlign;
  if (blockBuffer_.size() < pending_ + bytes) blockBuffer_.resize(pending_ + bytes);
  uint8_t* out = blockBuffer_.data() + pending_;
  const unsigned count = format_.channels;
  switch (outBytes_) {
    case 1: InterleaveAny<1>(channels, count, frames, shift_, out); break;
    case 2: InterleaveAny<2>(channels, count, frames, shift_, out); break;
    case 3: InterleaveAny<3>(channels, count, frames, shift_, out); break;
    default: InterleaveAny<4>(channels, count, frames, shift_, out); break;
  }
  pending_ += bytes;
  pendingFrames_ += frames;
  if (pending_ >= kPipeWriteBytes && !FlushPending()) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool CFLACDecoder::FlushPending() {
  if (pending_ != 0 && !WriteToPipe(blockBuffer_.data(), pending_)) {
    if (!abort_) error_ = true;
    return false;
  }
  decodedSamples_.fetch_add(pendingFrames_, std::memory_order_relaxed);
  pending_ = 0;
  pendingFrames_ = 0;
  return true;
}

void CFLACDecoder::OnStreamInfo(const FLAC__StreamMetadata_StreamInfo& info) {
  const unsigned bits = info.bits_per_sample;
  if (info.sample_rate == 0 || info.channels == 0 || info.channels > FLAC__MAX_CHANNELS ||
      bits < FLAC__MIN_BITS_PER_SAMPLE || bits > FLAC__MAX_BITS_PER_SAMPLE) {
    error_ = true;
    return;
  }
  // Every width is delivered whole: 4..8 bits as unsigned bytes, 9..16 as 16-bit, 17..24 as
  // packed 24-bit, 25..32 as 32-bit; widths between those are scaled up to fill the container.
  sourceBits_ = bits;
  outBytes_ = (bits + 7) / 8;
  shift_ = outBytes_ * 8 - bits;
  format_ = MakePcmFormat(static_cast<uint16_t>(info.channels), info.sample_rate,
                          static_cast<uint16_t>(outBytes_ * 8));
  totalSamples_ = info.total_samples;
  haveFormat_ = true;
}

void CFLACDecoder::OnVorbisComment(const FLAC__StreamMetadata_VorbisComment& comments) {
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& e = comments.comments[i];
    if (e.entry == nullptr) continue;
    tags::ApplyVorbisComment(
        std::string_view(reinterpret_cast<const char*>(e.entry), e.length), tags_);
  }
}

FLAC__StreamDecoderReadStatus CFLACDecoder::ReadCallback(const FLAC__StreamDecoder*,
                                                         FLAC__byte buffer[], size_t* bytes,
                                                         void* client) {
  auto* self = static_cast<CFLACDecoder*>(client);
  // Any failure seen by the error callback ends decoding at the next read, so a damaged or
  // foreign file is not scanned to its end.
  if (self->abort_ || self->error_) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  // Every sample the stream promised is decoded: what follows (an ID3v1 tag, junk) is no audio.
  if (self->AllSamplesDecoded()) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  const ssize_t n = platform::ReadOnce(self->sourceFd_.Get(), buffer, *bytes);
  if (n > 0) {
    *bytes = static_cast<size_t>(n);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  *bytes = 0;
  if (n == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  self->error_ = true;
  return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__StreamDecoderWriteStatus CFLACDecoder::WriteCallback(const FLAC__StreamDecoder*,
                                                           const FLAC__Frame* frame,
                                                           const FLAC__int32* const channels[],
                                                           void* client) {
  auto* self = static_cast<CFLACDecoder*>(client);
  try {
    return self->WriteFrame(*frame, channels);
  } catch (...) {
    self->error_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
}

void CFLACDecoder::MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                                    void* client) {
  auto* self = static_cast<CFLACDecoder*>(client);
  try {
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
      self->OnStreamInfo(block->data.stream_info);
    } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      self->OnVorbisComment(block->data.vorbis_comment);
    }
  } catch (...) {
    self->error_ = true;
  }
}

void CFLACDecoder::ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                                 void* client) {
  // Lost sync, a bad header or a CRC mismatch: the audio would not be exact, so the stream
  // counts as failed rather than decoded with gaps. Once every promised sample is decoded,
  // the library is only looking at bytes after the audio, which are no error.
  auto* self = static_cast<CFLACDecoder*>(client);
  if (!self->AllSamplesDecoded()) self->error_ = true;
}

bool CFLACDecoder::AllSamplesDecoded() const {
  return totalSamples_ != 0 &&
         decodedSamples_.load(std::memory_order_relaxed) + pendingFrames_ >= totalSamples_;
}

VELMO_REGISTER_DECODER(kFormatFlac, CFLACDecoder)

}  // namespace velmo::engine
