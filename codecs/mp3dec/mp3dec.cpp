// MP3 decoder library over libmpg123's feed interface. The caller's state block carries a
// pointer to our decoder and the three integers the caller inspects after each call. One
// frame is returned per successful call; a frame that does not fit the caller's output is
// kept and handed out by the next calls. Gapless trimming is off: every decoded sample is
// delivered, the caller discards the encoder and decoder delay itself.
#include "codecs/mp3dec/mp3dec_api.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x31444d56;  // "VMD1"
constexpr size_t kMagicOffset = 0;
constexpr size_t kCoreOffset = 8;
static_assert(kCoreOffset + sizeof(void*) <= kMp3DecHeaderSeenOffset, "layout");

constexpr long kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

struct DecoderCore {
  mpg123_handle* handle = nullptr;
  bool formatLocked = false;
  std::vector<unsigned char> pending;  // the part of a frame the caller had no room for
  size_t pendingPos = 0;
};

void PutInt(void* state, size_t offset, int32_t value) {
  std::memcpy(static_cast<unsigned char*>(state) + offset, &value, sizeof value);
}

uint32_t GetU32(const void* state, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(state) + offset, sizeof v);
  return v;
}

DecoderCore* CoreOf(void* state) {
  if (state == nullptr || GetU32(state, kMagicOffset) != kMagic) return nullptr;
  DecoderCore* core;
  std::memcpy(&core, static_cast<unsigned char*>(state) + kCoreOffset, sizeof core);
  return core;
}

void SetCore(void* state, DecoderCore* core) {
  uint32_t magic = core ? kMagic : 0;
  std::memcpy(static_cast<unsigned char*>(state) + kMagicOffset, &magic, sizeof magic);
  std::memcpy(static_cast<unsigned char*>(state) + kCoreOffset, &core, sizeof core);
}

void DestroyCore(DecoderCore* core) {
  if (core == nullptr) return;
  if (core->handle) mpg123_delete(core->handle);
  delete core;
}

int FreqIndex(long rate) {
  for (int i = 0; i < 9; ++i) {
    if (kRates[i] == rate) return i;
  }
  return -1;
}

// Allows every rate at 16 bits, mono or stereo, until the first header fixes the format.
bool AllowAnyFormat(mpg123_handle* h) {
  if (mpg123_format_none(h) != MPG123_OK) return false;
  for (long rate : kRates) {
    if (mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
      return false;
  }
  return true;
}

DecoderCore* CreateCore() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  auto* core = new (std::nothrow) DecoderCore;
  if (core == nullptr) return nullptr;
  int err = MPG123_OK;
  core->handle = mpg123_new(nullptr, &err);
  if (core->handle == nullptr || err != MPG123_OK ||
      mpg123_param(core->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_param(core->handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
      // Junk between frames (tags at the end, damaged stretches) is stepped over.
      mpg123_param(core->handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK ||
      !AllowAnyFormat(core->handle) || mpg123_open_feed(core->handle) != MPG123_OK) {
    DestroyCore(core);
    return nullptr;
  }
  return core;
}

// The first header decides the output format for the whole stream: later frames with other
// parameters are converted to it by the library (or fail), so the caller's byte stream keeps
// one layout.
bool TakeFormat(void* state, DecoderCore& core) {
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(core.handle, &rate, &channels, &encoding) != MPG123_OK) return false;
  int index = FreqIndex(rate);
  if (index < 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
    return false;
  if (!core.formatLocked) {
    core.formatLocked = true;
    mpg123_format_none(core.handle);
    mpg123_format(core.handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
    PutInt(state, kMp3DecChannelsOffset, channels);
    PutInt(state, kMp3DecFreqIndexOffset, index);
    PutInt(state, kMp3DecHeaderSeenOffset, 1);
  }
  return true;
}

int HandOut(DecoderCore& core, const unsigned char* pcm, size_t bytes, char* output,
            int capacity, int* produced) {
  size_t room = (output != nullptr && capacity > 0) ? static_cast<size_t>(capacity) : 0;
  size_t now = std::min(room, bytes);
  if (now > 0) std::memcpy(output, pcm, now);
  if (now < bytes) {
    core.pending.assign(pcm + now, pcm + bytes);
    core.pendingPos = 0;
  }
  *produced = static_cast<int>(now);
  return kMp3DecFrame;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void InitMP3(void* state) {
  if (state == nullptr) return;
  DestroyCore(CoreOf(state));
  std::memset(state, 0, kMp3DecStateBytes);
  SetCore(state, CreateCore());
}

__attribute__((visibility("default"))) int DecodeMP3(void* state, const unsigned char* input,
                                                     int inputBytes, char* output,
                                                     int outputCapacity, int* produced) {
  int dummy = 0;
  if (produced == nullptr) produced = &dummy;
  *produced = 0;
  DecoderCore* core = CoreOf(state);
  if (core == nullptr || inputBytes < 0 || outputCapacity < 0) return kMp3DecError;
  const bool fed = input != nullptr && inputBytes > 0;
  if (fed && mpg123_feed(core->handle, input, static_cast<size_t>(inputBytes)) != MPG123_OK)
    return kMp3DecError;

  if (core->pendingPos < core->pending.size()) {
    const unsigned char* rest = core->pending.data() + core->pendingPos;
    size_t left = core->pending.size() - core->pendingPos;
    size_t now = std::min(left, static_cast<size_t>(output ? outputCapacity : 0));
    if (now > 0) std::memcpy(output, rest, now);
    core->pendingPos += now;
    if (core->pendingPos >= core->pending.size()) {
      core->pending.clear();
      core->pendingPos = 0;
    }
    *produced = static_cast<int>(now);
    return kMp3DecFrame;
  }

  for (;;) {
    off_t frameNumber = 0;
    unsigned char* pcm = nullptr;
    size_t bytes = 0;
    int r = mpg123_decode_frame(core->handle, &frameNumber, &pcm, &bytes);
    if (r == MPG123_NEW_FORMAT) {
      bool first = !core->formatLocked;
      if (!TakeFormat(state, *core)) return kMp3DecError;
      // The first header is reported before its frame is decoded, so that a caller who only
      // wants to learn the format loses no audio.
      if (first && fed) return kMp3DecNeedMore;
      continue;
    }
    if (r == MPG123_OK) {
      if (bytes == 0 || pcm == nullptr) continue;
      return HandOut(*core, pcm, bytes, output, outputCapacity, produced);
    }
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) return kMp3DecNeedMore;
    return kMp3DecError;
  }
}

__attribute__((visibility("default"))) void ExitMP3(void* state) {
  if (state == nullptr) return;
  DestroyCore(CoreOf(state));
  SetCore(state, nullptr);
}

}  // extern "C"
