#include "wma/wma_file_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/com_stream.h"
#include "platform/file_descriptor.h"
#include "platform/text.h"

namespace velmo::wma {
namespace {

// The status the sink reports for a failed write.
com::HRESULT WriteErrorStatus(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EFBIG: return kFileTooLarge;
    default: return com::E_FAIL;
  }
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FormatContextFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct IoContextFree {
  void operator()(AVIOContext* c) const {
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct SwrFree {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

AVSampleFormat InputSampleFormat(uint16_t bits) {
  switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 24:  // unpacked to 32 bits first
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
  }
}

constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

// ---- The file sink ---------------------------------------------------------------------

class WmaFileWriter::FileSink final : public StatusRegistration {
 public:
  com::HRESULT Advise(IWMStatusCallback* callback, void* context) override {
    if (callback == nullptr) return com::E_POINTER;
    callback_ = callback;
    context_ = context;
    return com::S_OK;
  }
  com::HRESULT Unadvise(IWMStatusCallback* callback, void* context) override {
    if (callback == nullptr || callback != callback_ || context != context_) return com::E_INVALIDARG;
    callback_ = nullptr;
    context_ = nullptr;
    return com::S_OK;
  }

  bool Create(const std::string& path) {
    error_ = com::S_OK;
    // Read and write: the header is read back to place the attributes.
    fd_ = platform::FileDescriptor::Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    return fd_.IsOpen();
  }
  int Get() const { return fd_.Get(); }
  com::HRESULT Error() const { return error_; }

  // The muxer's output: every failure is reported once, to the registered callback.
  int Write(const uint8_t* data, int size) {
    if (error_ != com::S_OK) return AVERROR(EIO);
    if (!platform::WriteAll(fd_.Get(), data, static_cast<size_t>(size))) {
      const int error = errno;
      Report(WriteErrorStatus(error));
      return AVERROR(error != 0 ? error : EIO);
    }
    return size;
  }
  int64_t Seek(int64_t offset, int whence) {
    if (whence == AVSEEK_SIZE) {
      struct stat st {};
      return fstat(fd_.Get(), &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = lseek(fd_.Get(), offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
  bool Close() { return fd_.Close(); }
  void Report(com::HRESULT status) {
    if (error_ == com::S_OK) error_ = status;
    if (callback_ != nullptr) callback_->OnStatus(WMT_ERROR, status, WMT_TYPE_DWORD, nullptr, context_);
  }

 private:
  platform::FileDescriptor fd_;
  IWMStatusCallback* callback_ = nullptr;
  void* context_ = nullptr;
  com::HRESULT error_ = com::S_OK;
};

// ---- Encoding and muxing ---------------------------------------------------------------

class WmaFileWriter::Output {
 public:
  explicit Output(FileSink& sink) : sink_(sink) {}

  com::HRESULT Start(const WmaStreamConfig& stream, uint32_t bitrate, const engine::PcmFormat& input,
                     const std::vector<AsfTextAttribute>& attributes) {
    input_ = input;
    const auto header = stream.media.Header();
    if (!header) return com::E_INVALIDARG;
    if (!OpenEncoder(*header, bitrate) || !OpenConverter()) return com::E_FAIL;
    objects_ = BuildDescriptionObjects(attributes);
    if (!objects_.empty()) placeholder_ = MakePlaceholder(objects_.size());
    return OpenMuxer() ? com::S_OK : Failure();
  }

  // S_OK for data taken: failures are reported through the sink's callback.
  com::HRESULT Write(const uint8_t* data, size_t size) {
    if (failed_) return com::S_OK;  // the sink already reported why
    const size_t frameBytes = input_.blockAlign;
    // A partial frame from the previous call is completed first.
    if (!pending_.empty()) {
      const size_t take = std::min(frameBytes - pending_.size(), size);
      pending_.insert(pending_.end(), data, data + take);
      data += take;
      size -= take;
      if (pending_.size() < frameBytes) return com::S_OK;
      if (!Convert(pending_.data(), 1)) return Fail();
      pending_.clear();
    }
    const size_t frames = size / frameBytes;
    for (size_t done = 0; done < frames;) {
      const size_t chunk = std::min<size_t>(frames - done, 1 << 16);
      if (!Convert(data + done * frameBytes, static_cast<int>(chunk))) return Fail();
      done += chunk;
    }
    pending_.assign(data + frames * frameBytes, data + size);
    return com::S_OK;
  }

  com::HRESULT Finish() {
    if (!failed_) {
      // The last partial frame is filled with silence, and one frame of silence follows: the
      // decoder gives out each frame only with the next, so without it the end of the audio
      // would never come out.
      if (av_audio_fifo_size(fifo_.get()) > 0 && !EncodeFrame(true)) return Failure();
      if (samplesEncoded_ > 0 && !EncodeFrame(true)) return Failure();
      if (!Drain(nullptr) || av_write_trailer(format_.get()) < 0) return Failure();
      avio_flush(format_->pb);
      if (format_->pb->error < 0 || sink_.Error() != com::S_OK) return Failure();
      if (!FinishHeader()) return Failure();
    }
    return failed_ ? sink_.Error() : com::S_OK;
  }

 private:
  // Once anything fails, the file cannot be finished: the failure goes to the sink's callback
  // like the sink's own errors, and the rest of the data is not encoded.
  com::HRESULT Failure() {
    failed_ = true;
    if (sink_.Error() == com::S_OK) sink_.Report(com::E_FAIL);
    return sink_.Error();
  }
  // A failure while writing samples: the sample itself was taken; the error arrives through
  // the callback.
  com::HRESULT Fail() {
    Failure();
    return com::S_OK;
  }

  bool OpenEncoder(const engine::PcmFormat& header, uint32_t bitrate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) return false;
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) return false;
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(header.samplesPerSec);
    av_channel_layout_default(&codec_->ch_layout, header.channels);
    codec_->bit_rate = bitrate;
    codec_->time_base = AVRational{1, codec_->sample_rate};
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return false;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return false;
    frame_->format = codec_->sample_fmt;
    frame_->nb_samples = codec_->frame_size;
    frame_->sample_rate = codec_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, header.channels, codec_->frame_size * 2));
    if (!fifo_) return false;
    // FFmpeg's decoder gives out nothing for the first frame of a stream (it only primes the
    // overlap of the transform): one frame of silence goes first, so that the audio decodes
    // from its first sample.
    av_samples_set_silence(frame_->data, 0, codec_->frame_size, header.channels, AV_SAMPLE_FMT_FLTP);
    return av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame_->data), codec_->frame_size) ==
           codec_->frame_size;
  }

  bool OpenConverter() {
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, codec_->sample_rate, &codec_->ch_layout,
                            InputSampleFormat(input_.bitsPerSample), codec_->sample_rate, 0, nullptr) < 0) {
      return false;
    }
    swr_.reset(swr);
    return swr_init(swr_.get()) >= 0;
  }

  bool OpenMuxer() {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "asf", nullptr) < 0) return false;
    format_.reset(format);
    // No encoder name or creation time of FFmpeg's own in the file.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return false;
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &sink_, nullptr, &WritePacket, &SeekPacket));
    if (!io_) {
      av_free(buffer);
      return false;
    }
    format_->pb = io_.get();
    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec_.get()) < 0) return false;
    stream->time_base = codec_->time_base;
    for (const auto& [name, value] : placeholder_.entries) {
      if (av_dict_set(&format_->metadata, name.c_str(), value.c_str(), 0) < 0) return false;
    }
    return avformat_write_header(format_.get(), nullptr) >= 0;
  }

#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int WritePacket(void* sink, const uint8_t* data, int size) {
#else
  static int WritePacket(void* sink, uint8_t* data, int size) {
#endif
    return static_cast<FileSink*>(sink)->Write(data, size);
  }
  static int64_t SeekPacket(void* sink, int64_t offset, int whence) {
    return static_cast<FileSink*>(sink)->Seek(offset, whence);
  }

  // Converts whole input frames into the encoder's planar floats and encodes every full
  // encoder frame.
  bool Convert(const uint8_t* data, int frames) {
    const uint8_t* in = data;
    if (input_.bitsPerSample == 24) {
      // Packed 24-bit samples become the high three bytes of 32-bit ones.
      const size_t samples = static_cast<size_t>(frames) * input_.channels;
      widened_.resize(samples * 4);
      for (size_t i = 0; i < samples; ++i) {
        widened_[4 * i] = 0;
        std::memcpy(&widened_[4 * i + 1], data + 3 * i, 3);
      }
      in = widened_.data();
    }
    if (av_audio_fifo_realloc(fifo_.get(), av_audio_fifo_size(fifo_.get()) + frames) < 0) return false;
    if (!EnsurePlanes(frames)) return false;
    const int converted = swr_convert(swr_.get(), planes_, frames, &in, frames);
    samplesIn_ += frames;
    if (converted < 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes_), converted) != converted) {
      return false;
    }
    while (av_audio_fifo_size(fifo_.get()) >= codec_->frame_size) {
      if (!EncodeFrame(false)) return false;
    }
    return true;
  }

  // Room for `frames` planar samples per channel in planes_.
  bool EnsurePlanes(int frames) {
    if (frames <= planeFrames_) return true;
    FreePlanes();
    if (av_samples_alloc_array_and_samples(&planes_, nullptr, input_.channels, frames, AV_SAMPLE_FMT_FLTP, 0) < 0) {
      planes_ = nullptr;
      return false;
    }
    planeFrames_ = frames;
    return true;
  }

  void FreePlanes() {
    if (planes_ != nullptr) {
      av_freep(&planes_[0]);
      av_freep(&planes_);
    }
    planeFrames_ = 0;
  }

  bool EncodeFrame(bool last) {
    if (av_frame_make_writable(frame_.get()) < 0) return false;
    const int want = codec_->frame_size;
    const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), want);
    if (got < 0 || (got < want && !last)) return false;
    if (got < want) {
      av_samples_set_silence(frame_->data, got, want - got, input_.channels, AV_SAMPLE_FMT_FLTP);
    }
    frame_->nb_samples = want;
    frame_->pts = samplesEncoded_;
    samplesEncoded_ += want;
    return Drain(frame_.get());
  }

  // Sends a frame (null: the end) and writes every packet the encoder has ready.
  bool Drain(AVFrame* frame) {
    if (avcodec_send_frame(codec_.get(), frame) < 0) return false;
    for (;;) {
      const int r = avcodec_receive_packet(codec_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      av_packet_rescale_ts(packet_.get(), codec_->time_base, format_->streams[0]->time_base);
      packet_->stream_index = 0;
      const int w = av_write_frame(format_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (w < 0) return false;
    }
  }

  // Completes the header at the start of the file: the attributes where the placeholder is,
  // and the play duration of the audio given (without the silence around it).
  bool FinishHeader() {
    uint8_t first[30];
    if (platform::ReadFullAt(sink_.Get(), first, sizeof first, 0) != static_cast<ssize_t>(sizeof first)) return false;
    const uint64_t size = AsfHeaderObjectSize(first);
    if (size < sizeof first || size > (64u << 20)) return false;
    std::vector<uint8_t> header(size);
    if (platform::ReadFullAt(sink_.Get(), header.data(), header.size(), 0) != static_cast<ssize_t>(size)) return false;
    if (!objects_.empty() && !ReplacePlaceholder(header, objects_, placeholder_.objectBytes)) return false;
    if (!SetPlayDuration(header, samplesIn_, static_cast<uint32_t>(codec_->sample_rate))) return false;
    if (!platform::WriteAllAt(sink_.Get(), header.data(), header.size(), 0)) {
      sink_.Report(WriteErrorStatus(errno));
      return false;
    }
    return true;
  }

 public:
  ~Output() { FreePlanes(); }

 private:
  FileSink& sink_;
  engine::PcmFormat input_{};
  std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
  std::unique_ptr<SwrContext, SwrFree> swr_;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<AVFormatContext, FormatContextFree> format_;
  std::unique_ptr<AVIOContext, IoContextFree> io_;
  uint8_t** planes_ = nullptr;
  int planeFrames_ = 0;
  std::vector<uint8_t> widened_;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> objects_;
  Placeholder placeholder_;
  int64_t samplesEncoded_ = 0;
  uint64_t samplesIn_ = 0;  // sample frames of the input
  bool failed_ = false;
};

// ---- The writer ------------------------------------------------------------------------

WmaFileWriter::WmaFileWriter() : sink_(std::make_unique<FileSink>()) {}

WmaFileWriter::~WmaFileWriter() = default;

StatusRegistration& WmaFileWriter::Sink() { return *sink_; }

com::HRESULT WmaFileWriter::SetOutputFilename(const com::WCHAR* path) {
  if (path == nullptr || *path == 0) return com::E_INVALIDARG;
  auto local = text::PathToLocal(std::u16string_view(path));
  if (!local || local->find('\0') != std::string::npos) return com::E_INVALIDARG;
  path_ = std::move(*local);
  pathSet_ = true;
  return com::S_OK;
}

com::HRESULT WmaFileWriter::SetProfile(const WmaProfile& profile) {
  if (output_) return NS_E_INVALID_REQUEST;
  if (profile.streams.size() != 1 || !WmaEncodingBitrate(profile.streams[0].media)) return com::E_INVALIDARG;
  stream_ = std::make_unique<WmaStreamConfig>(profile.streams[0]);
  inputSet_ = false;
  return com::S_OK;
}

com::HRESULT WmaFileWriter::GetInputCount(uint32_t* count) const {
  if (count == nullptr) return com::E_POINTER;
  *count = stream_ ? 1 : 0;
  return stream_ ? com::S_OK : NS_E_INVALID_REQUEST;
}

com::HRESULT WmaFileWriter::SetInputFormat(uint32_t input, const engine::PcmFormat& format) {
  if (!stream_ || output_) return NS_E_INVALID_REQUEST;
  if (input != 0) return com::E_INVALIDARG;
  const auto header = stream_->media.Header();
  const bool layoutFits = header && format.channels == header->channels && format.samplesPerSec == header->samplesPerSec;
  const bool pcm = format.formatTag == engine::kWaveFormatPcm && InputSampleFormat(format.bitsPerSample) != AV_SAMPLE_FMT_NONE &&
                   format.blockAlign == format.channels * (format.bitsPerSample / 8);
  if (!layoutFits || !pcm) return com::E_INVALIDARG;
  input_ = format;
  inputSet_ = true;
  return com::S_OK;
}

com::HRESULT WmaFileWriter::SetAttribute(uint16_t stream, std::u16string_view name, std::u16string_view value) {
  if (output_) return NS_E_INVALID_REQUEST;
  if (stream != 0 || name.empty() || name.size() > kMaxAttributeUnits || value.size() > kMaxAttributeUnits) {
    return com::E_INVALIDARG;
  }
  std::vector<AsfTextAttribute> changed = attributes_;
  SetTextAttribute(changed, name, value);
  if (BuildDescriptionObjects(changed).size() > kMaxDescriptionBytes) return com::E_INVALIDARG;
  attributes_ = std::move(changed);
  return com::S_OK;
}

com::HRESULT WmaFileWriter::BeginWriting() {
  if (output_ || !pathSet_ || !stream_ || !inputSet_) return NS_E_INVALID_REQUEST;
  if (!sink_->Create(path_)) return errno != 0 ? com::HresultFromErrno(errno) : com::E_FAIL;
  auto output = std::make_unique<Output>(*sink_);
  const com::HRESULT hr = output->Start(*stream_, *WmaEncodingBitrate(stream_->media), input_, attributes_);
  if (com::FAILED(hr)) {
    sink_->Close();
    unlink(path_.c_str());
    return hr;
  }
  output_ = std::move(output);
  lastTime_ = 0;
  return com::S_OK;
}

com::HRESULT WmaFileWriter::WriteSample(uint32_t input, uint64_t time, const void* data, uint32_t size) {
  if (!output_) return NS_E_INVALID_REQUEST;
  if (input != 0 || (data == nullptr && size != 0) || time < lastTime_) return com::E_INVALIDARG;
  lastTime_ = time;
  return output_->Write(static_cast<const uint8_t*>(data), size);
}

com::HRESULT WmaFileWriter::EndWriting() {
  if (!output_) return NS_E_INVALID_REQUEST;
  com::HRESULT hr = output_->Finish();
  output_.reset();
  if (!sink_->Close() && com::SUCCEEDED(hr)) hr = com::E_FAIL;
  return hr;
}

}  // namespace velmo::wma
