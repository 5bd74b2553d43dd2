// The c_APEDecompress_* entry points over FFmpeg's APE demuxer and decoder. Decoded frames
// are interleaved into little-endian PCM of the stream's own width (8-bit unsigned, 16- or
// 24-bit signed) and handed out in whole blocks.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codecs/mac/ape_header.h"
#include "codecs/mac/mac_api.h"

#define MAC_EXPORT extern "C" __attribute__((visibility("default")))

namespace velmo::mac {
namespace {

// Decodes one APE file from its start to its end. Open reads the header and sets up FFmpeg.
// GetData copies whole blocks out of the current decoded frame and asks Decode for the next frame
// when it runs dry. Info answers from the header.
class Decompressor {
 public:
  // Each FFmpeg free call accepts a member that is still null, so a failed or partial Open is
  // cleaned up here too.
  ~Decompressor() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  int Open(const std::string& path) {
    const auto header = ReadApeHeader(path);
    if (!header) return kMacErrorInvalidInputFile;
    info_ = *header;
    // Bytes per block, one sample of every channel: stereo 16-bit gives 2 * 16 / 8 = 4.
    blockAlign_ = info_.channels * info_.bitsPerSample / 8;
    if (info_.totalFrames == 0) {
      finished_ = true;  // nothing to decode; the decoder would refuse such a stream
      return 0;
    }
    // A damaged frame is the caller's to report, as its own report line: FFmpeg's messages on
    // the host's standard error would only tear through a terminal's progress line.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // The APE demuxer is named directly instead of probing the file's content.
    if (avformat_open_input(&format_, path.c_str(), av_find_input_format("ape"), nullptr) < 0 ||
        format_->nb_streams < 1)
      return kMacErrorInvalidInputFile;
    // The demuxer makes the audio stream first; pictures in the APE tag follow as more streams.
    const AVCodecParameters* par = format_->streams[0]->codecpar;
    // FFmpeg's view of the stream must match the header read above, because Interleave sizes its
    // output from the header.
    if (par->codec_id != AV_CODEC_ID_APE || par->ch_layout.nb_channels != info_.channels ||
        par->bits_per_coded_sample != info_.bitsPerSample)
      return kMacErrorInvalidInputFile;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_APE);
    codec_ = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec_ != nullptr) codec_->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;  // a frame failing its CRC is an error
    if (codec_ == nullptr || avcodec_parameters_to_context(codec_, par) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0)
      return kMacErrorInvalidInputFile;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) return kMacErrorUndefined;
    return 0;
  }

  int GetData(char* buffer, int64_t blocks, int64_t* retrieved) {
    *retrieved = 0;
    if (failed_) return kMacErrorInvalidInputFile;
    // For example, 1000 blocks of 4 bytes ask for 4000 bytes.
    const size_t wanted = static_cast<size_t>(blocks) * static_cast<size_t>(blockAlign_);
    size_t filled = 0;
    while (filled < wanted) {
      // Leftovers of the previous frame are served first. pending_ and wanted are both whole
      // blocks, so filled stays a multiple of blockAlign_.
      if (pendingPos_ < pending_.size()) {
        const size_t n = std::min(wanted - filled, pending_.size() - pendingPos_);
        std::memcpy(buffer + filled, pending_.data() + pendingPos_, n);
        filled += n;
        pendingPos_ += n;
        continue;
      }
      // At the end of the stream the loop stops short, and retrieved reports fewer blocks than
      // asked, 0 once everything has been handed out.
      if (finished_) break;
      if (const int rc = Decode(); rc != 0) {
        // Failure is sticky: every later call returns kMacErrorInvalidInputFile.
        failed_ = true;
        return rc;
      }
    }
    *retrieved = static_cast<int64_t>(filled / static_cast<size_t>(blockAlign_));
    return 0;
  }

  intptr_t Info(int field) const {
    switch (field) {
      case kMacInfoSampleRate: return info_.sampleRate;
      case kMacInfoBitsPerSample: return info_.bitsPerSample;
      case kMacInfoChannels: return info_.channels;
      case kMacInfoBlockAlign: return blockAlign_;
      case kMacInfoTotalBlocks: return static_cast<intptr_t>(info_.totalBlocks);
      // Unknown fields answer -1.
      default: return -1;
    }
  }

 private:
  // Decodes the next frame into the pending PCM, or notes the end of the stream.
  int Decode() {
    // The old frame is dropped before decoding, so pending_ only ever holds one frame.
    pending_.clear();
    pendingPos_ = 0;
    for (;;) {
      // FFmpeg's receive-then-send cycle: a frame is taken when the decoder has one, and EAGAIN
      // means it needs another packet.
      int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        Interleave();
        av_frame_unref(frame_);
        return 0;
      }
      // AVERROR_EOF arrives only after the null packet has been sent and the decoder has handed
      // out everything.
      if (rc == AVERROR_EOF) {
        finished_ = true;
        return 0;
      }
      if (rc != AVERROR(EAGAIN)) return kMacErrorInvalidInputFile;
      // After the null packet no more input can be fed, so EAGAIN here is an error.
      if (draining_) return kMacErrorInvalidInputFile;
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        draining_ = true;
        // A null packet tells the decoder that the input has ended, so it releases the frames it
        // still holds.
        if (avcodec_send_packet(codec_, nullptr) < 0) return kMacErrorInvalidInputFile;
        continue;
      }
      if (rc < 0) return kMacErrorIoRead;
      if (packet_->stream_index != 0) {  // pictures of the APE tag
        av_packet_unref(packet_);
        continue;
      }
      rc = avcodec_send_packet(codec_, packet_);
      // The packet is released whether or not the decoder accepted it.
      av_packet_unref(packet_);
      if (rc < 0) return kMacErrorInvalidInputFile;
    }
  }

  // Turns the decoder's per-channel planes into interleaved little-endian samples, channel by
  // channel within each block.
  void Interleave() {
    const int channels = info_.channels;
    const int bytes = info_.bitsPerSample / 8;
    const auto blocks = static_cast<size_t>(frame_->nb_samples);
    pending_.resize(blocks * static_cast<size_t>(blockAlign_));
    uint8_t* out = pending_.data();
    for (size_t i = 0; i < blocks; ++i) {
      for (int c = 0; c < channels; ++c) {
        const uint8_t* plane = frame_->extended_data[c];
        switch (bytes) {
          // 8-bit planes hold unsigned bytes, which are copied unchanged.
          case 1: *out++ = plane[i]; break;
          case 2: std::memcpy(out, plane + i * 2, 2); out += 2; break;
          default: {
            int32_t v;
            std::memcpy(&v, plane + i * 4, 4);
            // 24-bit samples arrive in 32-bit words, with the sample in the upper three bytes.
            // 0x12345600 shifts to 0x123456 and is written as 56 34 12; the unsigned shift keeps
            // negative samples' top byte as is, so 0xFFFFFF00 gives FF FF FF.
            const auto u = static_cast<uint32_t>(v) >> 8;
            *out++ = static_cast<uint8_t>(u);
            *out++ = static_cast<uint8_t>(u >> 8);
            *out++ = static_cast<uint8_t>(u >> 16);
          }
        }
      }
    }
  }

  ApeStreamInfo info_;
  int blockAlign_ = 0;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  // One decoded frame, interleaved; pendingPos_ is how much of it has been handed out.
  std::vector<uint8_t> pending_;
  size_t pendingPos_ = 0;
  // finished_ means the decoder has reported the end. draining_ means the demuxer has, and the
  // null packet has been sent. failed_ means a decode error ended the stream for good.
  bool finished_ = false;
  bool draining_ = false;
  bool failed_ = false;
};

}  // namespace
}  // namespace velmo::mac

using velmo::mac::Decompressor;

// Returns nullptr with the reason in error on any failure; a null path gives
// kMacErrorBadParameter.
MAC_EXPORT APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* path, int* error) {
  int rc = kMacErrorBadParameter;
  Decompressor* d = nullptr;
  if (path != nullptr) {
    try {
      // Both new and Open can throw, for example std::bad_alloc; this becomes kMacErrorUndefined
      // and a null handle.
      d = new Decompressor();
      rc = d->Open(path);
    } catch (...) {
      rc = kMacErrorUndefined;
    }
    if (rc != 0) {
      delete d;
      d = nullptr;
    }
  }
  if (error != nullptr) *error = rc;
  return d;
}

MAC_EXPORT void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle) { delete static_cast<Decompressor*>(handle); }

MAC_EXPORT int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer, intptr_t blocks,
                                       intptr_t* retrieved) {
  intptr_t none = 0;
  // retrieved may be null; the count then goes to a local and is dropped.
  if (retrieved == nullptr) retrieved = &none;
  *retrieved = 0;
  // A request for 0 blocks is allowed and returns 0 blocks.
  if (handle == nullptr || buffer == nullptr || blocks < 0) return kMacErrorBadParameter;
  try {
    int64_t got = 0;
    const int rc = static_cast<Decompressor*>(handle)->GetData(buffer, blocks, &got);
    *retrieved = static_cast<intptr_t>(got);
    return rc;
  } catch (...) {
    return kMacErrorUndefined;
  }
}

// Positioning is not offered: the stream is read from its start to its end.
MAC_EXPORT int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, intptr_t block) {
  (void)handle;
  (void)block;
  // Returns kMacErrorUndefined for any block, leaving the decoder's position unchanged.
  return kMacErrorUndefined;
}

MAC_EXPORT intptr_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field, intptr_t param1,
                                            intptr_t param2) {
  (void)param1;
  (void)param2;
  // A null handle answers -1, like an unknown field; param1 and param2 are not used.
  if (handle == nullptr) return -1;
  return static_cast<Decompressor*>(handle)->Info(field);
}
