/*
 * Encodes interleaved 8- to 32-bit integer PCM into Ogg Vorbis pages written to a new file. Open
 * creates the file and initialises info and comment; SetFormatCbr or SetFormatVbr configures
 * info_, and StartEncoder brings up the analysis, block and stream state. SetAttribute adds
 * comments until the headers go out. Write cuts its input into whole frames and keeps a split
 * frame in carry_. Encode writes the headers before the first audio, feeds the library in pieces
 * of 1024 frames and lets Drain write each finished page. Close ends the stream and closes the
 * file, and Reset returns the object to its state before Open.
 */
#include "codecs/ogg/ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <random>
#include <string_view>

#include "codecs/ogg/ogg_channel_order.h"
#include "platform/text.h"

namespace velmo::ogg {
namespace {

// SampleAt copies 16- and 32-bit samples in native byte order, and wave PCM is little-endian.
static_assert(std::endian::native == std::endian::little, "PCM is read for a little-endian host");

// Frames handed to the library per call. libvorbisenc's block decisions depend on how much
// input each call hands it: in pieces of 1024 frames, as oggenc hands them, the same PCM and
// quality give the same audio as oggenc.
constexpr size_t kFramesPerAnalysis = 1024;
// The widest bit rate search around an unreachable request, in kbps.
constexpr uint32_t kMaxKbps = 2000;

// Scales one sample to roughly -1.0 to 1.0: 8-bit PCM is unsigned around 128, and the wider sizes
// are signed.
template <unsigned kBytes>
float SampleAt(const uint8_t* p) {
  if constexpr (kBytes == 1) {
    return (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f);
  } else if constexpr (kBytes == 2) {
    int16_t s;
    std::memcpy(&s, p, 2);
    return static_cast<float>(s) * (1.0f / 32768.0f);
  } else if constexpr (kBytes == 3) {
    // The three bytes go into the top of a 32-bit word, and an arithmetic shift brings them back
    // sign-extended: FF FF 7F becomes 0x7FFFFF00, then 8388607, about 0.99999988.
    const uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 24;
    return static_cast<float>(static_cast<int32_t>(u) >> 8) * (1.0f / 8388608.0f);
  } else {
    int32_t s;
    std::memcpy(&s, p, 4);
    return static_cast<float>(s) * (1.0f / 2147483648.0f);
  }
}

// Interleaved integer PCM in wave channel order into the library's per-channel float buffers.
template <unsigned kBytes>
void Deinterleave(const uint8_t* in, size_t frames, unsigned channels, float** out) {
  // For each Vorbis channel, map names the wave channel to read from; without a map the order is
  // kept.
  const auto map = WaveChannelOfVorbisChannel(channels);
  const size_t frameBytes = static_cast<size_t>(channels) * kBytes;
  for (unsigned v = 0; v < channels; ++v) {
    const unsigned w = map.empty() ? v : map[v];
    const uint8_t* p = in + static_cast<size_t>(w) * kBytes;
    float* dst = out[v];
    // Steps one frame at a time through the interleaved input, filling one channel's buffer.
    for (size_t f = 0; f < frames; ++f, p += frameBytes) dst[f] = SampleAt<kBytes>(p);
  }
}

// Vorbis comment field names are limited to ASCII 0x20 to 0x7D without '='; an empty name is
// refused.
bool IsLegalCommentName(std::u16string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x20 && c <= 0x7D && c != u'='; });
}

}  // namespace

OggWriter::~OggWriter() {
  Reset();
}

void OggWriter::Reset() {
  // Library state is cleared only when the flags say it was set up, newest first.
  if (started_) {
    ogg_stream_clear(&stream_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
  }
  if (infoInit_) {
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  started_ = infoInit_ = headersWritten_ = failed_ = false;
  file_.Close();
  haveFile_ = false;
  channels_ = sampleBytes_ = frameBytes_ = 0;
  carry_.clear();
}

HRESULT OggWriter::Open(const WCHAR* path) {
  // Drops any earlier state, an unfinished file included.
  Reset();
  const auto fsPath = FileSystemPath(path);
  if (!fsPath) return com::E_INVALIDARG;
  if (!file_.Create(*fsPath)) return com::E_FAIL;
  haveFile_ = true;
  // Info and comment are initialised here so that SetAttribute may come before SetFormat*.
  vorbis_info_init(&info_);
  vorbis_comment_init(&comment_);
  infoInit_ = true;
  return com::S_OK;
}

HRESULT OggWriter::Unused4() { return com::E_NOTIMPL; }

bool OggWriter::TakeLayout(const engine::PcmFormat* format) {
  if (format == nullptr || format->formatTag != engine::kWaveFormatPcm) return false;
  const unsigned channels = format->channels;
  // blockAlign must split evenly among the channels; each channel's share is the sample size.
  if (channels < 1 || channels > 255 || format->blockAlign % channels != 0) return false;
  const unsigned bytes = format->blockAlign / channels;
  // The sample size must match the bit depth rounded up to bytes: 20-bit in 3 bytes passes, but
  // 24-bit padded to 4 bytes does not.
  if (bytes < 1 || bytes > 4 || (format->bitsPerSample + 7u) / 8u != bytes) return false;
  if (format->samplesPerSec < 1 || format->samplesPerSec > 1000000) return false;
  channels_ = channels;
  sampleBytes_ = bytes;
  // Members change only when the layout is accepted.
  frameBytes_ = format->blockAlign;
  return true;
}

std::optional<uint32_t> OggWriter::NearestManagedBitrate(unsigned channels, long rate, uint32_t kbps) {
  // Each probe builds and discards a scratch vorbis_info, so info_ is untouched.
  const auto reachable = [&](uint32_t k) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    const long bps = static_cast<long>(k) * 1000;
    const bool ok = vorbis_encode_setup_managed(&vi, channels, rate, bps, bps, bps) == 0;
    vorbis_info_clear(&vi);
    return ok;
  };
  kbps = std::clamp<uint32_t>(kbps, 1, kMaxKbps);
  if (reachable(kbps)) return kbps;
  // Widens by 1 kbps each step and tries below before above, so of two equally near rates the
  // lower wins. For example, an unreachable 350 tries 349, then 351, then 348.
  for (uint32_t d = 1; d < kMaxKbps; ++d) {
    if (d < kbps && reachable(kbps - d)) return kbps - d;
    if (kbps + d <= kMaxKbps && reachable(kbps + d)) return kbps + d;
  }
  return std::nullopt;
}

HRESULT OggWriter::SetFormatCbr(const engine::PcmFormat* format, uint32_t kbps) {
  // Only after Open and before a format has been set; the format is fixed once the encoder starts.
  if (!infoInit_ || started_) return com::E_UNEXPECTED;
  if (!TakeLayout(format)) return com::E_INVALIDARG;
  const long rate = static_cast<long>(format->samplesPerSec);
  // A bit rate the library has no setup for (350 kbps for a mono 22 kHz file) becomes the
  // nearest one it has: a batch must not fail on a setting that suits most of its files.
  const auto reachable = NearestManagedBitrate(channels_, rate, kbps);
  if (!reachable) return com::E_FAIL;
  const long bps = static_cast<long>(*reachable) * 1000;
  // Minimum, nominal and maximum are the same rate, which asks for constant bit rate.
  if (vorbis_encode_setup_managed(&info_, channels_, rate, bps, bps, bps) != 0) return com::E_FAIL;
  return StartEncoder();
}

HRESULT OggWriter::SetFormatVbr(const engine::PcmFormat* format, float quality) {
  if (!infoInit_ || started_) return com::E_UNEXPECTED;
  if (!TakeLayout(format)) return com::E_INVALIDARG;
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(quality >= -0.1f && quality <= 1.0f)) return com::E_INVALIDARG;
  if (vorbis_encode_setup_vbr(&info_, channels_, static_cast<long>(format->samplesPerSec), quality) != 0) {
    return com::E_FAIL;
  }
  return StartEncoder();
}

HRESULT OggWriter::StartEncoder() {
  if (vorbis_encode_setup_init(&info_) != 0) return com::E_FAIL;
  if (vorbis_analysis_init(&dsp_, &info_) != 0) return com::E_FAIL;
  vorbis_block_init(&dsp_, &block_);
  std::random_device random;
  // The stream's serial number is drawn at random for each file.
  ogg_stream_init(&stream_, static_cast<int>(random()));
  started_ = true;
  return com::S_OK;
}

HRESULT OggWriter::SetAttribute(const WCHAR* name, const WCHAR* value) {
  if (name == nullptr || value == nullptr) return com::E_POINTER;
  // Allowed until the headers are written, either by the first Write that holds a whole frame or
  // by Close; the comment header carries every tag added before then.
  if (!infoInit_ || headersWritten_) return com::E_UNEXPECTED;
  const std::u16string_view wideName(name);
  if (!IsLegalCommentName(wideName)) return com::E_INVALIDARG;
  try {
    const std::string key = text::Utf16ToUtf8Lossy(wideName);
    const std::string text = text::Utf16ToUtf8Lossy(value);
    // The library stores the name and value as one name=value entry.
    vorbis_comment_add_tag(&comment_, key.c_str(), text.c_str());
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

bool OggWriter::WritePage(const ogg_page& page) {
  if (!file_.Write(page.header, static_cast<size_t>(page.header_len)) ||
      !file_.Write(page.body, static_cast<size_t>(page.body_len))) {
    // failed_ stays set until Reset: later pages are refused, Write returns E_FAIL and Close
    // reports failure.
    failed_ = true;
  }
  return !failed_;
}

bool OggWriter::WriteHeaders(bool endOfStream) {
  ogg_packet id, comments, codebooks;
  if (vorbis_analysis_headerout(&dsp_, &comment_, &id, &comments, &codebooks) != 0) {
    failed_ = true;
    return false;
  }
  // A stream without audio ends with its headers (an audio packet of no samples would carry
  // an invalid granule position).
  if (endOfStream) codebooks.e_o_s = 1;
  // The identification, comment and codebook headers must go in this order.
  ogg_stream_packetin(&stream_, &id);
  ogg_stream_packetin(&stream_, &comments);
  ogg_stream_packetin(&stream_, &codebooks);
  headersWritten_ = true;
  // The audio starts on a page of its own.
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) != 0) {
    if (!WritePage(page)) return false;
  }
  return true;
}

bool OggWriter::Drain(bool flushAll) {
  ogg_packet packet;
  ogg_page page;
  // Each block the library has ready is analysed and passed through bitrate management, and every
  // packet that management releases goes into the stream.
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
      ogg_stream_packetin(&stream_, &packet);
      // pageout emits only full pages; the last partial page waits for flushAll at the end of the
      // stream.
      while (ogg_stream_pageout(&stream_, &page) != 0) {
        if (!WritePage(page)) return false;
      }
    }
  }
  if (flushAll) {
    while (ogg_stream_flush(&stream_, &page) != 0) {
      if (!WritePage(page)) return false;
    }
  }
  return true;
}

bool OggWriter::Encode(const uint8_t* pcm, size_t frames) {
  // Headers are written with the first audio rather than at SetFormat*, so SetAttribute keeps
  // working until then.
  if (frames > 0 && !headersWritten_ && !WriteHeaders(false)) return false;
  while (frames > 0) {
    // Example: 2500 frames go in as 1024, 1024 and 452.
    const size_t n = std::min(frames, kFramesPerAnalysis);
    float** buffers = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
    switch (sampleBytes_) {
      case 1: Deinterleave<1>(pcm, n, channels_, buffers); break;
      case 2: Deinterleave<2>(pcm, n, channels_, buffers); break;
      case 3: Deinterleave<3>(pcm, n, channels_, buffers); break;
      default: Deinterleave<4>(pcm, n, channels_, buffers); break;
    }
    vorbis_analysis_wrote(&dsp_, static_cast<int>(n));
    if (!Drain(false)) return false;
    pcm += n * frameBytes_;
    frames -= n;
  }
  return true;
}

HRESULT OggWriter::Write(const void* pcm, uint32_t bytes, uint32_t) {
  if (!started_) return com::E_UNEXPECTED;
  if (failed_) return com::E_FAIL;
  // Checked before pcm, so an empty write succeeds even with a null pointer.
  if (bytes == 0) return com::S_OK;
  if (pcm == nullptr) return com::E_POINTER;
  const auto* in = static_cast<const uint8_t*>(pcm);
  size_t left = bytes;
  try {
    if (!carry_.empty()) {
      // Complete the frame the previous write ended inside.
      const size_t need = std::min<size_t>(frameBytes_ - carry_.size(), left);
      carry_.insert(carry_.end(), in, in + need);
      in += need;
      left -= need;
      if (carry_.size() == frameBytes_) {
        // Example with 4-byte frames: a write of 6 bytes encodes one frame and keeps 2 bytes. A
        // following write of 7 bytes completes that frame with 2 bytes, encodes 1 more frame and
        // keeps the last byte.
        if (!Encode(carry_.data(), 1)) return com::E_FAIL;
        carry_.clear();
      }
    }
    const size_t whole = left / frameBytes_;
    if (!Encode(in, whole)) return com::E_FAIL;
    in += whole * frameBytes_;
    carry_.insert(carry_.end(), in, in + (left - whole * frameBytes_));
  } catch (const std::bad_alloc&) {
    // Part of the input may already be encoded, so the stream is marked failed instead of being
    // left to continue.
    failed_ = true;
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

HRESULT OggWriter::Close() {
  bool complete = false;
  if (started_ && !failed_) {
    // With no audio, the headers end the stream. Bytes still in carry_, less than one frame, are
    // never encoded.
    if (!headersWritten_) {
      complete = WriteHeaders(true);
    } else {
      // The end of the input: the library finishes the last packet and marks the stream's end.
      vorbis_analysis_wrote(&dsp_, 0);
      complete = Drain(true);
    }
  }
  // The file is closed even when encoding failed; S_OK needs both a complete stream and a
  // successful close.
  const bool closed = haveFile_ && file_.Close();
  // Reset runs on every path, so the object can be opened again.
  Reset();
  return complete && closed ? com::S_OK : com::E_FAIL;
}

}  // namespace velmo::ogg
