/*
 * Drives the bound library's stream for one MP3 target. Open binds the functions and creates the
 * file, and SetFormat opens the stream and sizes the chunk buffers. Write cuts incoming bytes into
 * whole sample frames, keeping a split frame in carry_, and EncodeFrames feeds the library at most
 * one chunk per call, writing each produced block straight to the file. Finish drains the stream,
 * closes it under the shared stream lock, closes the file and then lets the library write the
 * information frame into the finished path.
 */
#include "engine/encoders/mp3_lame_backend.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/engine_state.h"
#include "engine/core/settings.h"
#include "engine/encoders/mp3_encoder_config.h"
#include "platform/file_descriptor.h"

namespace velmo::engine {
Mp3LameBackend::~Mp3LameBackend() {
  CloseStream();
}

bool Mp3LameBackend::Open(const std::string& path) {
  const auto bound = BindLameLibrary();
  if (!bound) return false;
  fn_ = *bound;
  path_ = path;
  // A new file: whatever stood at the path was removed by the already-converted question.
  file_ = platform::CreateNewFile(path);
  return file_.IsOpen();
}

int Mp3LameBackend::SetFormat(const PcmFormat& format, uint32_t quality) {
  if (!file_.IsOpen() || streamOpen_) return -1;
  const auto kind = Mp3PcmKindOf(format);
  if (!kind) return -1;
  // 24-bit, 32-bit and float input can only go through the float entry, so without that entry
  // these formats are refused.
  const bool wide = *kind != Mp3PcmKind::S16 && *kind != Mp3PcmKind::U8;
  if (wide && fn_.encodeChunkFloat == nullptr) return -1;
  const VlmBeConfig config = BuildLameConfig(format, quality, settings::ForceLameCBR() != 0);
  uint32_t samples = 0, outputBytes = 0;
  {
    // LameStreamLock serializes this stream's opening with the opening and closing of other
    // targets' streams.
    std::lock_guard lock(LameStreamLock());
    if (fn_.initStream(&config, &samples, &outputBytes, &stream_) != kBeErrSuccessful) return -1;
  }
  // The stream counts as open before the checks below, so CloseStream releases it on their
  // failure. A chunk smaller than one frame would make EncodeFrames advance by zero frames per
  // pass.
  streamOpen_ = true;
  channels_ = format.channels;
  if (samples < static_cast<uint32_t>(channels_) || outputBytes == 0) {
    CloseStream();
    return -1;
  }
  kind_ = *kind;
  // Rounds the chunk down to whole frames, e.g. 1153 samples with 2 channels gives 1152, that is
  // 576 frames per library call.
  samplesPerChunk_ = samples - samples % static_cast<uint32_t>(channels_);
  frameBytes_ = BytesPerSample(kind_) * static_cast<size_t>(channels_);
  try {
    output_.assign(outputBytes, 0);
    // narrow_ holds interleaved 16-bit samples (widened U8 or realigned S16). Wide kinds use one
    // float plane per channel, and right_ is sized even for mono.
    if (!wide) narrow_.assign(samplesPerChunk_, 0);
    if (wide) {
      left_.assign(samplesPerChunk_ / static_cast<uint32_t>(channels_), 0.0f);
      right_.assign(left_.size(), 0.0f);
    }
  } catch (const std::bad_alloc&) {
    CloseStream();
    return -1;
  }
  // One chunk of the library per block of the job; in force for later files too.
  Flags().blockSize = static_cast<uint32_t>(samplesPerChunk_ * BytesPerSample(kind_));
  return 0;
}

bool Mp3LameBackend::WriteOut(uint32_t bytes) {
  return bytes == 0 || platform::WriteAll(file_.Get(), output_.data(), std::min<size_t>(bytes, output_.size()));
}

void Mp3LameBackend::CloseStream() {
  if (streamOpen_) {
    std::lock_guard lock(LameStreamLock());
    fn_.closeStream(stream_);
  }
  streamOpen_ = false;
}

int32_t Mp3LameBackend::EncodeFrames(const uint8_t* data, size_t frames) {
  // e.g. samplesPerChunk_ 1152 in stereo gives 576 frames per library call. A longer input loops,
  // chunk by chunk.
  const size_t chunkFrames = samplesPerChunk_ / static_cast<uint32_t>(channels_);
  int64_t total = 0;
  while (frames > 0) {
    const size_t run = std::min(frames, chunkFrames);
    const size_t samples = run * static_cast<size_t>(channels_);
    uint32_t produced = 0;
    uint32_t r;
    if (kind_ == Mp3PcmKind::S16) {
      const int16_t* pcm = reinterpret_cast<const int16_t*>(data);
      // S16 input is handed over in place unless the buffer is misaligned for int16_t. In that
      // case this run is copied into narrow_ first.
      if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) != 0) {
        std::memcpy(narrow_.data(), data, samples * 2);
        pcm = narrow_.data();
      }
      r = fn_.encodeChunk(stream_, static_cast<uint32_t>(samples), pcm, output_.data(), &produced);
    } else if (kind_ == Mp3PcmKind::U8) {
      U8ToS16(data, samples, narrow_.data());
      r = fn_.encodeChunk(stream_, static_cast<uint32_t>(samples), narrow_.data(), output_.data(),
                          &produced);
    } else {
      ToFloatPlanes(kind_, data, run, channels_, left_.data(), right_.data());
      r = fn_.encodeChunkFloat(stream_, static_cast<uint32_t>(run), left_.data(), right_.data(),
                               output_.data(), &produced);
    }
    // A failed chunk closes the stream, so every later Write fails at its streamOpen_ check.
    if (r != kBeErrSuccessful) {
      CloseStream();
      return -1;
    }
    if (!WriteOut(produced)) return -1;
    total += produced;
    data += run * frameBytes_;
    frames -= run;
  }
  // Returns the encoded bytes written to the file, not the input consumed, capped at INT32_MAX.
  return static_cast<int32_t>(std::min<int64_t>(total, 0x7fffffff));
}

int32_t Mp3LameBackend::Write(const void* buffer, uint32_t bytes) {
  if (!streamOpen_ || (buffer == nullptr && bytes != 0)) return -1;
  const auto* data = static_cast<const uint8_t*>(buffer);
  size_t left = bytes;
  int64_t total = 0;
  // A sample frame split between two writes is completed first.
  if (!carry_.empty()) {
    // take is the bytes still missing from the carried frame, e.g. 3 when one byte of a 4-byte
    // frame is carried.
    const size_t take = std::min(left, frameBytes_ - carry_.size());
    carry_.insert(carry_.end(), data, data + take);
    data += take;
    left -= take;
    if (carry_.size() == frameBytes_) {
      const int32_t r = EncodeFrames(carry_.data(), 1);
      if (r < 0) return -1;
      total += r;
      carry_.clear();
    }
  }
  const size_t frames = left / frameBytes_;
  const int32_t r = EncodeFrames(data, frames);
  if (r < 0) return -1;
  total += r;
  // e.g. 10 bytes with 4-byte frames and nothing carried encodes 2 frames and keeps the last 2
  // bytes here.
  carry_.assign(data + frames * frameBytes_, data + left);
  return static_cast<int32_t>(std::min<int64_t>(total, 0x7fffffff));
}

bool Mp3LameBackend::Finish() {
  bool ok = true;
  // The stream's close and the header write that takes its information frame are one step
  // for the library: no other file's stream may close in between.
  std::unique_lock streams(LameStreamLock(), std::defer_lock);
  bool closedStream = false;
  if (streamOpen_) {
    uint32_t produced = 0;
    // deinitStream flushes the audio the library still buffers into output_. A failure here still
    // goes on to close the stream and the file.
    if (fn_.deinitStream(stream_, output_.data(), &produced) != kBeErrSuccessful) {
      ok = false;
    } else if (!WriteOut(produced)) {
      ConversionReport::AddLocal("<conversion engine failed to write data to disk>");
      ok = false;
    }
    // The lock is taken only after the final flush. It is released when streams leaves scope,
    // after writeVbrHeader.
    streams.lock();
    fn_.closeStream(stream_);
    streamOpen_ = false;
    closedStream = true;
  }
  // Swapping with an empty vector frees the buffer's capacity, which clear would keep.
  std::vector<uint8_t>().swap(output_);
  if (file_.IsOpen()) {
    if (!file_.Close()) {
      ConversionReport::AddLocal("<conversion engine failed to write data to disk>");
      ok = false;
    }
    // The information frame of the stream just closed goes into the finished file.
    if (closedStream && fn_.writeVbrHeader != nullptr) fn_.writeVbrHeader(path_.c_str());
  }
  return ok;
}

}  // namespace velmo::engine
