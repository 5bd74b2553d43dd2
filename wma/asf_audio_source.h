// The decoding layer under the WMA reader component: FFmpeg's ASF demuxer reading through an
// IStream, the last audio stream of the file decoded by FFmpeg's decoder for it (WMA v1/v2,
// Pro, Lossless, Voice), and its audio turned into interleaved little-endian PCM: 16-bit, or
// 24-bit for 24-bit lossless streams.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/pcm_format.h"
#include "platform/com_stream.h"

namespace velmo::wma {

class AsfAudioSource {
 public:
  AsfAudioSource();
  ~AsfAudioSource();
  AsfAudioSource(const AsfAudioSource&) = delete;
  AsfAudioSource& operator=(const AsfAudioSource&) = delete;

  // Opens the container over `stream` (which must outlive this object) and the decoder of its
  // last audio stream. E_FAIL when there is no audio stream; another failure when the bytes are
  // not a readable ASF file or the stream's codec cannot be decoded.
  com::HRESULT Open(com::IStream* stream);

  const engine::PcmFormat& Format() const { return format_; }
  uint32_t Bitrate() const { return bitrate_; }

  enum class Step { kAudio, kEnd, kBroken };
  // Decodes until some PCM is ready: kAudio with `pcm` filled (replacing its content) and `time`
  // the end of that audio in 100 ns units; kEnd when the stream is over; kBroken when it broke
  // off (the file could no longer be read, or the output layout changed).
  Step Next(std::vector<uint8_t>& pcm, uint64_t& time);

  // True once the container could not be read past some point (bytes that are no packets).
  bool UnreadableData() const { return unreadableData_; }
  // True once the decoder refused a packet (damaged, cut, or of a kind it does not implement);
  // the packet is skipped and decoding goes on with the next one.
  bool RefusedPackets() const { return refusedPackets_ > 0; }

 private:
  struct Impl;
  bool Convert(std::vector<uint8_t>& pcm);

  std::unique_ptr<Impl> impl_;
  engine::PcmFormat format_{};
  uint32_t bitrate_ = 0;
  bool unreadableData_ = false;
  uint64_t refusedPackets_ = 0;
};

}  // namespace velmo::wma
