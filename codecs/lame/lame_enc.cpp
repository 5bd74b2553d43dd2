// LAME-style MP3 encoder library over libmp3lame: the be* entry points.
#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "codecs/lame/be_settings.h"
#include "codecs/lame/lame_enc_api.h"
#include "codecs/lamecommon/lame_common.h"

// Gives the entry points C linkage and default visibility, so they stay exported even when the
// library is built with hidden symbols.
#define VLM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Sample frames per chunk: eight MPEG-1 frames, so the caller's pump moves sizeable blocks.
constexpr uint32_t kFramesPerChunk = 1152 * 8;

// State behind one handle. The handle value is the address of this object; beInitStream creates it
// and only beCloseStream frees it.
struct BeStream {
  lame_global_flags* lame = nullptr;
  int channels = 2;
  // Stereo example: 9216 frames times 2 channels gives 18432 samples per beEncodeChunk call.
  uint32_t samplesPerChunk = 0;  // all channels together
  // The capacity passed to libmp3lame on every call, WorstCaseOutputBytes(9216) = 9216 + 2304 +
  // 7200 = 18720. The caller's buffer must be at least this large.
  uint32_t outputBytes = 0;
  // Set by beDeinitStream; after that only beCloseStream accepts the handle.
  bool finished = false;
  std::vector<uint8_t> infoFrame;
};

// Live handles, so that a stale or foreign handle is refused instead of followed.
std::mutex gMutex;
// Membership is what makes a handle valid: a stream is inserted after a successful init and erased
// on close.
std::unordered_set<BeStream*> gStreams;
// A single slot shared by all streams: each close replaces its content, and beWriteVBRHeader
// empties it.
std::vector<uint8_t> gLastInfoFrame;  // of the most recently closed stream

// The pointer is only compared against the set, never dereferenced here, so a foreign value yields
// nullptr.
BeStream* Lookup(VlmBeStream handle) {
  auto* s = reinterpret_cast<BeStream*>(handle);
  std::lock_guard<std::mutex> lock(gMutex);
  return gStreams.count(s) ? s : nullptr;
}

uint32_t Produced(int result, uint32_t* outputBytes) {
  if (result < 0) {
    *outputBytes = 0;
    // libmp3lame reports -1 for a too small output buffer; any other negative result is reported
    // as bad parameters.
    return result == -1 ? kBeErrBufferTooSmall : kBeErrInvalidFormatParameters;
  }
  *outputBytes = static_cast<uint32_t>(result);
  return kBeErrSuccessful;
}

}  // namespace

VLM_EXPORT uint32_t beInitStream(const VlmBeConfig* config, uint32_t* samplesPerChunk,
                                 uint32_t* outputBufferBytes, VlmBeStream* stream) {
  if (config == nullptr || samplesPerChunk == nullptr || outputBufferBytes == nullptr ||
      stream == nullptr)
    return kBeErrInvalidFormatParameters;
  *stream = 0;
  // Allocation uses nothrow new, so running out of memory becomes kBeErrNoMoreHandles instead of
  // an exception crossing the C boundary.
  auto* s = new (std::nothrow) BeStream;
  if (s == nullptr) return kBeErrNoMoreHandles;
  s->lame = velmo::codecs::NewQuietLame();
  if (s->lame == nullptr) {
    delete s;
    return kBeErrNoMoreHandles;
  }
  uint32_t err = velmo::codecs::ApplyBeConfig(*config, s->lame);
  // lame_init_params runs only after the whole record has been applied; a refusal from either step
  // frees the instance again.
  if (err == kBeErrSuccessful && lame_init_params(s->lame) < 0)
    err = kBeErrInvalidFormatParameters;
  if (err != kBeErrSuccessful) {
    lame_close(s->lame);
    delete s;
    return err;
  }
  // The input channel count comes from the record's mode, not from the encoder's output mode,
  // which a mono preset may have changed.
  s->channels = velmo::codecs::InputChannels(*config);
  s->samplesPerChunk = kFramesPerChunk * static_cast<uint32_t>(s->channels);
  s->outputBytes = static_cast<uint32_t>(velmo::codecs::WorstCaseOutputBytes(kFramesPerChunk));
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The stream is registered only once it is fully set up, so no caller can reach a half-built
    // stream.
    gStreams.insert(s);
  }
  *samplesPerChunk = s->samplesPerChunk;
  *outputBufferBytes = s->outputBytes;
  *stream = reinterpret_cast<VlmBeStream>(s);
  return kBeErrSuccessful;
}

VLM_EXPORT uint32_t beEncodeChunk(VlmBeStream stream, uint32_t samples, const int16_t* pcm,
                                  uint8_t* output, uint32_t* outputBytes) {
  BeStream* s = Lookup(stream);
  if (s == nullptr || s->finished) return kBeErrInvalidHandle;
  if (outputBytes == nullptr || output == nullptr || (pcm == nullptr && samples != 0))
    return kBeErrInvalidFormatParameters;
  // Here samples counts all channels together, so it must be whole frames and at most the chunk
  // size; for example, 18432 stereo samples make 9216 frames.
  if (samples > s->samplesPerChunk || samples % static_cast<uint32_t>(s->channels) != 0)
    return kBeErrInvalidFormatParameters;
  int frames = static_cast<int>(samples / static_cast<uint32_t>(s->channels));
  // For mono input the same buffer is passed as left and right; the instance was set to one
  // channel in ApplyBeConfig.
  int r = s->channels == 2
              ? lame_encode_buffer_interleaved(s->lame, const_cast<short*>(pcm), frames, output,
                                               static_cast<int>(s->outputBytes))
              : lame_encode_buffer(s->lame, pcm, pcm, frames, output,
                                   static_cast<int>(s->outputBytes));
  return Produced(r, outputBytes);
}

VLM_EXPORT uint32_t beEncodeChunkFloatS16NI(VlmBeStream stream, uint32_t samples,
                                            const float* left, const float* right,
                                            uint8_t* output, uint32_t* outputBytes) {
  BeStream* s = Lookup(stream);
  if (s == nullptr || s->finished) return kBeErrInvalidHandle;
  if (outputBytes == nullptr || output == nullptr || (left == nullptr && samples != 0))
    return kBeErrInvalidFormatParameters;
  if (s->channels == 2 && right == nullptr && samples != 0) return kBeErrInvalidFormatParameters;
  // Here samples counts per channel, so the limit is the frame count itself.
  if (samples > kFramesPerChunk) return kBeErrInvalidFormatParameters;
  int r = lame_encode_buffer_float(s->lame, left, s->channels == 2 ? right : left,
                                   static_cast<int>(samples), output,
                                   static_cast<int>(s->outputBytes));
  return Produced(r, outputBytes);
}

VLM_EXPORT uint32_t beDeinitStream(VlmBeStream stream, uint8_t* output, uint32_t* outputBytes) {
  BeStream* s = Lookup(stream);
  if (s == nullptr || s->finished) return kBeErrInvalidHandle;
  if (outputBytes == nullptr || output == nullptr) return kBeErrInvalidFormatParameters;
  int r = lame_encode_flush(s->lame, output, static_cast<int>(s->outputBytes));
  // The stream is marked finished even when the flush fails, so it cannot be flushed twice; it
  // still has to be closed.
  s->finished = true;
  // The information frame is read only after a successful flush, and only when VBR header writing
  // was requested.
  if (r >= 0 && lame_get_bWriteVbrTag(s->lame)) s->infoFrame = velmo::codecs::InfoFrameOf(s->lame);
  return Produced(r, outputBytes);
}

VLM_EXPORT uint32_t beCloseStream(VlmBeStream stream) {
  BeStream* s = Lookup(stream);
  if (s == nullptr) return kBeErrInvalidHandle;
  std::lock_guard<std::mutex> lock(gMutex);
  // The erase and the handover to gLastInfoFrame happen under one lock, so beWriteVBRHeader sees
  // either the old frame or the new one.
  gStreams.erase(s);
  // A stream closed without a finished VBR frame leaves none behind for the header writer.
  gLastInfoFrame = std::move(s->infoFrame);
  lame_close(s->lame);
  delete s;
  return kBeErrSuccessful;
}

VLM_EXPORT void beVersion(VlmBeVersion* version) {
  if (version == nullptr) return;
  // Zeroing first leaves the homepage text terminated, since strncpy copies at most one byte less
  // than the array holds.
  std::memset(version, 0, sizeof *version);
  version->dllMajor = 1;
  version->dllMinor = 32;
  version->engineMajor = 3;
  version->engineMinor = 100;
  version->day = 11;
  version->month = 12;
  version->year = 2026;
  std::strncpy(version->homepage, "https://lame.sourceforge.io/", sizeof version->homepage - 1);
}

VLM_EXPORT uint32_t beWriteVBRHeader(const char* path) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Swapping takes the frame and empties the slot. The file is then written outside the lock,
    // and a second call without a new close returns kBeErrInvalidHandle.
    frame.swap(gLastInfoFrame);
  }
  // Also reached when the last closed stream had no information frame or was never finished.
  if (frame.empty()) return kBeErrInvalidHandle;
  return velmo::codecs::WriteInfoFrame(path, frame) ? kBeErrSuccessful
                                                     : kBeErrInvalidFormatParameters;
}
