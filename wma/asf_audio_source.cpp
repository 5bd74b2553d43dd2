/*
 * Adapts FFmpeg's ASF demuxer and audio decoder to a COM IStream, and turns decoded frames into
 * interleaved little-endian PCM. Open builds a custom AVIOContext whose read and seek callbacks
 * forward to the stream. It picks the last audio stream and opens its decoder. Unless the samples
 * are 32-bit with more than 16 significant bits, it also opens a libswresample context that only
 * changes the sample format to 16-bit. Next must follow a successful Open: it alternates between
 * pulling frames from the decoder and feeding it packets from the demuxer. Convert writes each
 * frame into the caller's buffer, and Impl counts the sample frames that give each chunk's end
 * time.
 */
#include "wma/asf_audio_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>
#include <cstring>
#include <mutex>

namespace velmo::wma {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Next uses this to turn sample counts into times: 44100 frames at 44100 Hz give 10,000,000.
constexpr uint64_t kTicksPerSecond = 10'000'000;  // 100 ns units

// FFmpeg reads the container through the reader's IStream.
int ReadFromStream(void* opaque, uint8_t* buffer, int size) {
  // opaque is the IStream that Open handed to avio_alloc_context. A failed Read becomes an I/O
  // error, and a successful read that yields no bytes is reported as end of file.
  auto* stream = static_cast<com::IStream*>(opaque);
  com::ULONG got = 0;
  if (size <= 0) return 0;
  if (com::FAILED(stream->Read(buffer, static_cast<com::ULONG>(size), &got))) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

// Maps FFmpeg's seek requests onto IStream::Seek and returns the new absolute position, or -1 on a
// failed seek or an unknown origin.
int64_t SeekInStream(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<com::IStream*>(opaque);
  // AVSEEK_SIZE asks for the total length rather than a move, so it is answered from Stat without
  // changing the position.
  if ((whence & AVSEEK_SIZE) != 0) {
    com::STATSTG stat;
    if (com::FAILED(stream->Stat(&stat, com::STATFLAG_NONAME))) return -1;
    return static_cast<int64_t>(stat.size);
  }
  uint32_t origin = com::STREAM_SEEK_SET;
  // AVSEEK_FORCE is masked off so that a forced seek maps to the same origin as a plain one.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = com::STREAM_SEEK_SET; break;
    case SEEK_CUR: origin = com::STREAM_SEEK_CUR; break;
    case SEEK_END: origin = com::STREAM_SEEK_END; break;
    default: return -1;
  }
  uint64_t position = 0;
  if (com::FAILED(stream->Seek(offset, origin, &position))) return -1;
  return static_cast<int64_t>(position);
}

// The AVIOContext's buffer is freed separately because avio_context_free does not release it.
struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Chooses the 24-bit path: 32-bit integer samples, packed or planar, whose decoder reports more
// than 16 significant bits. Every other format, including 32-bit samples with 16 or fewer bits,
// goes through the resampler to 16-bit.
bool IsDeep(const AVCodecContext& c) {
  return (c.sample_fmt == AV_SAMPLE_FMT_S32 || c.sample_fmt == AV_SAMPLE_FMT_S32P) && c.bits_per_raw_sample > 16;
}

}  // namespace

// Impl declares io before container, so the container is closed before the I/O context it reads
// through is freed. packet and frame are allocated with the source and reused by every Next call.
struct AsfAudioSource::Impl {
  std::unique_ptr<AVIOContext, IoDeleter> io;
  std::unique_ptr<AVFormatContext, FormatDeleter> container;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec;
  std::unique_ptr<SwrContext, SwrDeleter> resampler;  // sample format only: same rate and layout
  std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
  // streamIndex stays -1 until Open selects the audio stream. sampleFormat is the decoder's format
  // at open, and Convert requires every frame to keep it.
  int streamIndex = -1;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
  bool deep = false;      // 24-bit output from 32-bit samples
  bool draining = false;  // the container has ended; the decoder gives what it still holds
  uint64_t frames = 0;    // sample frames delivered so far
};

AsfAudioSource::AsfAudioSource() : impl_(std::make_unique<Impl>()) {}
AsfAudioSource::~AsfAudioSource() = default;

com::HRESULT AsfAudioSource::Open(com::IStream* stream) {
  Impl& m = *impl_;
  // A null stream is reported with the same code as a failed packet or frame allocation.
  if (!m.packet || !m.frame || stream == nullptr) return com::E_OUTOFMEMORY;
  // Damaged or cut packets end in the reader's status, not in FFmpeg's messages on the host's
  // standard error (they would tear through a terminal's progress line).
  static std::once_flag quiet;
  // av_log_set_level is process-wide, so call_once sets it only once, however many sources are
  // opened.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return com::E_OUTOFMEMORY;
  // Write flag 0 and no write callback make the context read-only, and the stream becomes the
  // opaque argument of both callbacks. If allocation fails, the buffer is not owned by any context
  // and is freed here.
  m.io.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, stream, &ReadFromStream, nullptr, &SeekInStream));
  if (!m.io) {
    av_free(buffer);
    return com::E_OUTOFMEMORY;
  }
  AVFormatContext* container = avformat_alloc_context();
  if (container == nullptr) return com::E_OUTOFMEMORY;
  container->pb = m.io.get();
  // AVFMT_FLAG_CUSTOM_IO keeps avformat_close_input from closing pb, so m.io stays the only owner
  // of the I/O context.
  container->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The format is forced to ASF rather than probed, so any other container fails at
  // avformat_open_input.
  const AVInputFormat* asf = av_find_input_format("asf");
  if (asf == nullptr) {
    avformat_free_context(container);
    return com::E_FAIL;
  }
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&container, nullptr, asf, nullptr) < 0) return com::E_INVALIDARG;
  m.container.reset(container);
  if (avformat_find_stream_info(container, nullptr) < 0) return com::E_INVALIDARG;

  // The last audio stream wins; every other stream is left unread.
  for (unsigned i = 0; i < container->nb_streams; ++i) {
    if (container->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) m.streamIndex = static_cast<int>(i);
  }
  if (m.streamIndex < 0) return com::E_FAIL;
  for (unsigned i = 0; i < container->nb_streams; ++i) {
    // Discarding the other streams lets the demuxer skip their packets; Next still checks
    // stream_index before sending a packet.
    if (static_cast<int>(i) != m.streamIndex) container->streams[i]->discard = AVDISCARD_ALL;
  }

  const AVCodecParameters* par = container->streams[m.streamIndex]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) return com::E_NOTIMPL;
  m.codec.reset(avcodec_alloc_context3(decoder));
  if (!m.codec) return com::E_OUTOFMEMORY;
  if (avcodec_parameters_to_context(m.codec.get(), par) < 0) return com::E_INVALIDARG;
  m.codec->thread_count = 1;
  if (avcodec_open2(m.codec.get(), decoder, nullptr) < 0) return com::E_INVALIDARG;

  const AVCodecContext& c = *m.codec;
  const int channels = c.ch_layout.nb_channels;
  // Bounding channels to 255 keeps blockAlign small: at most 255 × 24 / 8 = 765 bytes.
  if (channels <= 0 || channels > 255 || c.sample_rate <= 0 || c.sample_fmt == AV_SAMPLE_FMT_NONE) {
    return com::E_INVALIDARG;
  }
  m.sampleFormat = c.sample_fmt;
  m.deep = IsDeep(c);
  if (!m.deep) {
    AVChannelLayout layout{};
    // Input and output share the same default layout for the channel count and the same rate, so
    // the resampler changes nothing but the sample format, to interleaved S16.
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    const int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, c.sample_rate, &layout, c.sample_fmt,
                                       c.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    m.resampler.reset(swr);
    if (rc < 0 || !m.resampler || swr_init(m.resampler.get()) < 0) return com::E_OUTOFMEMORY;
  }

  // blockAlign is bytes per sample frame: stereo 24-bit gives 2 × 24 / 8 = 6, and at 44100 Hz
  // avgBytesPerSec is 6 × 44100 = 264600.
  const uint16_t bits = m.deep ? 24 : 16;
  format_.formatTag = engine::kWaveFormatPcm;
  format_.channels = static_cast<uint16_t>(channels);
  format_.samplesPerSec = static_cast<uint32_t>(c.sample_rate);
  format_.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  format_.avgBytesPerSec = format_.blockAlign * format_.samplesPerSec;
  format_.bitsPerSample = bits;
  format_.extraSize = 0;
  // A bit rate that is unknown (0 or negative) or does not fit 32 bits is reported as 0.
  bitrate_ = par->bit_rate > 0 && par->bit_rate <= UINT32_MAX ? static_cast<uint32_t>(par->bit_rate) : 0;
  return com::S_OK;
}

// Writes the frame held in m.frame into pcm and advances the delivered-frame count. It returns
// false when the frame's format, channel count or rate differ from what Open described, and Next
// reports that as kBroken.
bool AsfAudioSource::Convert(std::vector<uint8_t>& pcm) {
  Impl& m = *impl_;
  const AVFrame& f = *m.frame;
  // The layout described at open holds for the whole stream.
  if (f.format != m.sampleFormat || f.ch_layout.nb_channels != format_.channels ||
      f.sample_rate != static_cast<int>(format_.samplesPerSec) || f.nb_samples < 0) {
    return false;
  }
  const size_t frames = static_cast<size_t>(f.nb_samples);
  const size_t channels = format_.channels;
  // pcm is first sized for the whole frame; the 16-bit path may shrink it to what swr_convert
  // actually wrote.
  pcm.resize(frames * format_.blockAlign);
  if (m.deep) {
    // 32-bit samples holding 24 significant bits at the top: keep those, little-endian.
    const bool planar = f.format == AV_SAMPLE_FMT_S32P;
    uint8_t* out = pcm.data();
    for (size_t i = 0; i < frames; ++i) {
      for (size_t ch = 0; ch < channels; ++ch) {
        const int32_t s = planar ? reinterpret_cast<const int32_t*>(f.extended_data[ch])[i]
                                 : reinterpret_cast<const int32_t*>(f.extended_data[0])[i * channels + ch];
        // Shifting right by 8 keeps the top 24 bits, written low byte first. 0x12345600 becomes 56
        // 34 12, and -256 (0xFFFFFF00) becomes FF FF FF, which is -1 in 24 bits.
        const uint32_t v = static_cast<uint32_t>(s) >> 8;
        *out++ = static_cast<uint8_t>(v);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v >> 16);
      }
    }
  } else if (frames > 0) {
    uint8_t* out = pcm.data();
    // Input and output rates match, so at most nb_samples frames come out; the single output
    // pointer addresses the one interleaved plane.
    const int done = swr_convert(m.resampler.get(), &out, f.nb_samples,
                                 const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
    if (done < 0) return false;
    pcm.resize(static_cast<size_t>(done) * format_.blockAlign);
  }
  // Counts frames actually written rather than decoded, so times follow the delivered audio.
  m.frames += pcm.size() / format_.blockAlign;
  return true;
}

// Each pass first takes a frame the decoder already holds, and only reads a packet when no frame
// was ready. A frame that converts to zero bytes loops again rather than returning empty audio.
AsfAudioSource::Step AsfAudioSource::Next(std::vector<uint8_t>& pcm, uint64_t& time) {
  Impl& m = *impl_;
  if (!m.codec) return Step::kBroken;
  for (;;) {
    const int got = avcodec_receive_frame(m.codec.get(), m.frame.get());
    if (got == 0) {
      const bool ok = Convert(pcm);
      av_frame_unref(m.frame.get());
      if (!ok) return Step::kBroken;
      if (pcm.empty()) continue;
      // Time marks the end of all audio so far: 88200 delivered frames at 44100 Hz give 88200 ×
      // 10,000,000 / 44100 = 20,000,000.
      time = m.frames * kTicksPerSecond / format_.samplesPerSec;
      return Step::kAudio;
    }
    // The decoder reports EOF once the flush below has been sent and everything it held has come
    // out.
    if (got == AVERROR_EOF) return Step::kEnd;
    if (got != AVERROR(EAGAIN)) {
      // A frame the decoder could not finish: its packet is lost, the stream goes on with the
      // next packet.
      ++refusedPackets_;
    }
    // While draining, no packets are left to feed, so a decoder that asks for more input ends the
    // stream.
    if (m.draining) return Step::kEnd;

    const int read = av_read_frame(m.container.get(), m.packet.get());
    if (read < 0) {
      // The end of the file, or bytes past which nothing more can be read: what the decoder
      // holds still comes out.
      if (read != AVERROR_EOF) unreadableData_ = true;
      m.draining = true;
      // A null packet flushes the decoder: later receive calls return its buffered frames and then
      // AVERROR_EOF.
      avcodec_send_packet(m.codec.get(), nullptr);
      continue;
    }
    // Only the chosen stream's packets reach the decoder. Every packet is released afterwards,
    // sent or not, so m.packet can be reused by the next read.
    if (m.packet->stream_index == m.streamIndex) {
      const int sent = avcodec_send_packet(m.codec.get(), m.packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++refusedPackets_;
    }
    av_packet_unref(m.packet.get());
  }
}

}  // namespace velmo::wma
