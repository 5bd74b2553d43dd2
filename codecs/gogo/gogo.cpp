// libgogo.so: the MPGE_* entry points over libmp3lame, set up for speed (a faster encoding
// effort than the LAME-style library at the same bit rate). The library holds one encoding
// per process; a second MPGE_initializeWork while one is under way is refused.
#include "codecs/gogo/gogo_api.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/lamecommon/lame_common.h"

// Marks each MPGE_* entry point with C linkage and default visibility, so the shared library
// exports it under its plain name.
#define VLM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Sample frames read and encoded per MPGE_processFrame call; MPGE_detectConfigure sizes both the
// raw input block and the MP3 output buffer from it.
constexpr int kFramesPerCall = 1152;

// The one encoding's state. MPGE_setConfigure fills in the settings, MPGE_detectConfigure then
// creates the encoder, the output file and the buffers, and each frame call uses them.
struct Session {
  GogoInputRecord input{};
  bool haveInput = false;
  std::string outPath;
  int mode = MC_MODE_JOINT;
  int bitrate = 0;
  int inRate = 0;
  int outRate = 0;
  int vbrLevel = -1;  // -1: constant bit rate
  int vbrMin = 0;
  int vbrMax = 0;
  int effort = 5;
  int lowpass = 0;

  // A non-null encoder marks the session as configured. From then on, MPGE_setConfigure and
  // MPGE_detectConfigure return ME_INTERNALERROR.
  lame_global_flags* lame = nullptr;
  FILE* out = nullptr;
  // Set once the encoder has been flushed or a write failed. A later frame call then returns
  // ME_EMPTYSTREAM, and MPGE_closeCoder does not flush a second time.
  bool ended = false;
  // Raw input bytes for one block; narrow and wide take the samples converted for libmp3lame's
  // 16-bit or 32-bit calls, and mp3 takes the encoded bytes.
  std::vector<uint8_t> in;
  std::vector<int16_t> narrow;
  std::vector<int32_t> wide;
  std::vector<uint8_t> mp3;

  // Runs from MPGE_endCoder, so a session ended without MPGE_closeCoder still releases its file
  // and encoder, but gets no flush and no info frame.
  ~Session() {
    if (out) std::fclose(out);
    if (lame) lame_close(lame);
  }
};

std::mutex gMutex;
std::unique_ptr<Session> gSession;

// The mutex is held only while the pointer is read. The session is then used without it, so
// MPGE_endCoder must not run while another entry point is using the session.
Session* Current() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gSession.get();
}

// Effort level of the configuration (0 careful .. 9 fast) to libmp3lame's algorithm quality,
// shifted towards speed.
int LameQualityFor(int effort) {
  // Example: effort 0 to 2 gives 5, effort 3 to 5 gives 7 (so the default 5 gives 7), and anything
  // higher gives 9. Larger libmp3lame quality numbers run faster.
  if (effort <= 2) return 5;
  if (effort <= 5) return 7;
  return 9;
}

bool WriteAll(Session& s, int bytes) {
  // libmp3lame reports an error as a negative count. Zero bytes counts as success without a write.
  if (bytes < 0) return false;
  return bytes == 0 || std::fwrite(s.mp3.data(), 1, static_cast<size_t>(bytes), s.out) ==
                           static_cast<size_t>(bytes);
}

// Encodes the block in s.in (frames sample frames of the input layout).
int EncodeBlock(Session& s, int frames) {
  const int channels = static_cast<int>(s.input.channels);
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  const int cap = static_cast<int>(s.mp3.size());
  switch (s.input.bits) {
    case 8:
      s.narrow.resize(count);
      // 8-bit input is unsigned. Subtracting 128 centres it and multiplying by 256 scales it to 16
      // bits, so 0 becomes -32768 and 255 becomes 32512.
      for (size_t i = 0; i < count; ++i) s.narrow[i] = static_cast<int16_t>((s.in[i] - 128) * 256);
      break;
    case 16:
      s.narrow.resize(count);
      // 16-bit samples are copied unchanged, in the host's byte order.
      std::memcpy(s.narrow.data(), s.in.data(), count * 2);
      break;
    case 24:
      s.wide.resize(count);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &s.in[i * 3];
        // The three little-endian bytes go into the top of a 32-bit word, so their full scale
        // matches 32-bit input. For example, bytes 00 00 80 give 0x80000000.
        uint32_t v = (uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24);
        s.wide[i] = static_cast<int32_t>(v);
      }
      break;
    default:  // 32
      s.wide.resize(count);
      std::memcpy(s.wide.data(), s.in.data(), count * 4);
      break;
  }
  // For one channel, the same buffer is passed as both left and right.
  if (s.input.bits <= 16) {
    if (channels == 2)
      return lame_encode_buffer_interleaved(s.lame, s.narrow.data(), frames, s.mp3.data(), cap);
    return lame_encode_buffer(s.lame, s.narrow.data(), s.narrow.data(), frames, s.mp3.data(), cap);
  }
  if (channels == 2)
    return lame_encode_buffer_interleaved_int(s.lame, s.wide.data(), frames, s.mp3.data(), cap);
  return lame_encode_buffer_int(s.lame, s.wide.data(), s.wide.data(), frames, s.mp3.data(), cap);
}

MERET Flush(Session& s) {
  // Set before writing, so MPGE_closeCoder does not flush again after a failed write.
  s.ended = true;
  int r = lame_encode_flush(s.lame, s.mp3.data(), static_cast<int>(s.mp3.size()));
  return WriteAll(s, r) ? ME_NOERR : ME_WRITEERROR;
}

// The output rate for a requested one: MP3 carries only the MPEG-1 rates (32000, 44100,
// 48000) and their halves and quarters. A rate above 48000 becomes 48000, the nearest MPEG-1
// rate, instead of a low MPEG-2 rate; another rate MP3 cannot carry becomes the nearest one
// it can.
int OutputRateFor(int requested) {
  static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  // Example: 50000 gives 48000. 40000 is 8000 from 32000 and 4100 from 44100, so it gives 44100.
  // On a tie, the strict comparison keeps the lower rate.
  if (requested >= 48000) return 48000;
  int best = kRates[0];
  for (int rate : kRates) {
    if (std::abs(rate - requested) < std::abs(best - requested)) best = rate;
  }
  return best;
}

bool Configure(Session& s) {
  lame_global_flags* lame = s.lame;
  lame_set_num_channels(lame, static_cast<int>(s.input.channels));
  // A rate set with MC_INPFREQ takes precedence over the input record's rate. The output rate is
  // set only when one was asked for.
  lame_set_in_samplerate(lame, s.inRate ? s.inRate : static_cast<int>(s.input.rate));
  if (s.outRate) lame_set_out_samplerate(lame, OutputRateFor(s.outRate));
  static constexpr MPEG_mode kModes[] = {MONO, STEREO, JOINT_STEREO};
  // A mode outside 0 to 2 falls back to joint stereo.
  lame_set_mode(lame, (s.mode >= 0 && s.mode <= 2) ? kModes[s.mode] : JOINT_STEREO);
  lame_set_quality(lame, LameQualityFor(s.effort));
  // Space for the VBR tag is kept, and MPGE_closeCoder fills it in with WriteInfoFrameAt.
  lame_set_bWriteVbrTag(lame, 1);
  if (s.lowpass > 0) lame_set_lowpassfreq(lame, s.lowpass);
  if (s.vbrLevel >= 0) {
    lame_set_VBR(lame, vbr_mtrh);
    // VBR levels above 9 are capped at 9.
    lame_set_VBR_quality(lame, static_cast<float>(s.vbrLevel > 9 ? 9 : s.vbrLevel));
    if (s.vbrMin > 0) lame_set_VBR_min_bitrate_kbps(lame, s.vbrMin);
    if (s.vbrMax > 0) lame_set_VBR_max_bitrate_kbps(lame, s.vbrMax);
  } else {
    lame_set_VBR(lame, vbr_off);
    // Constant bit rate defaults to 128 kbit/s when none was set.
    lame_set_brate(lame, s.bitrate > 0 ? s.bitrate : 128);
  }
  // Every setting has to be made before lame_init_params, which is why this runs only after all
  // settings have been given.
  return lame_init_params(lame) >= 0;
}

}  // namespace

VLM_EXPORT MERET MPGE_initializeWork(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  // A second call before MPGE_endCoder is refused.
  if (gSession) return ME_INTERNALERROR;
  gSession.reset(new (std::nothrow) Session);
  return gSession ? ME_NOERR : ME_NOMEMORY;
}

VLM_EXPORT MERET MPGE_setConfigure(MPARAM item, UPARAM value1, UPARAM value2) {
  Session* s = Current();
  if (s == nullptr || s->lame != nullptr) return ME_INTERNALERROR;
  const int v1 = static_cast<int>(value1);
  switch (item) {
    case MC_INPUTFILE:
      if (value1 != MC_INPDEV_USERFUNC || value2 == 0) return ME_PARAMERROR;
      // The record is copied from the address in value2, so the caller's record need not outlive
      // this call.
      std::memcpy(&s->input, reinterpret_cast<const void*>(value2), sizeof s->input);
      s->haveInput = true;
      return ME_NOERR;
    case MC_OUTPUTFILE:
      if (value1 != MC_OUTDEV_FILE || value2 == 0) return ME_PARAMERROR;
      s->outPath = reinterpret_cast<const char*>(value2);
      return ME_NOERR;
    case MC_ENCODEMODE: s->mode = v1; return ME_NOERR;
    case MC_BITRATE: s->bitrate = v1; return ME_NOERR;
    case MC_INPFREQ: s->inRate = v1; return ME_NOERR;
    case MC_OUTFREQ: s->outRate = v1; return ME_NOERR;
    case MC_VBR: s->vbrLevel = v1; return ME_NOERR;
    case MC_VBRBITRATE:
      s->vbrMin = v1;
      // value2 carries the maximum, value1 the minimum.
      s->vbrMax = static_cast<int>(value2);
      return ME_NOERR;
    case MC_ENCODEQUALITY: s->effort = v1; return ME_NOERR;
    case MC_LOWPASS: s->lowpass = v1; return ME_NOERR;
    default: return ME_PARAMERROR;
  }
}

VLM_EXPORT MERET MPGE_getConfigure(MPARAM item, void* out) {
  Session* s = Current();
  if (s == nullptr || out == nullptr) return ME_INTERNALERROR;
  uint32_t v = 0;
  switch (item) {
    case MC_ENCODEMODE: v = static_cast<uint32_t>(s->mode); break;
    case MC_BITRATE: v = static_cast<uint32_t>(s->bitrate); break;
    case MC_INPFREQ: v = static_cast<uint32_t>(s->inRate); break;
    case MC_OUTFREQ: v = static_cast<uint32_t>(s->outRate); break;
    // Constant bit rate (-1) reads back as 0xFFFFFFFF.
    case MC_VBR: v = static_cast<uint32_t>(s->vbrLevel); break;
    case MC_ENCODEQUALITY: v = static_cast<uint32_t>(s->effort); break;
    case MC_LOWPASS: v = static_cast<uint32_t>(s->lowpass); break;
    default: return ME_PARAMERROR;
  }
  // Four bytes are written, so `out` must hold a uint32_t.
  std::memcpy(out, &v, sizeof v);
  return ME_NOERR;
}

VLM_EXPORT MERET MPGE_detectConfigure(void) {
  Session* s = Current();
  if (s == nullptr || s->lame != nullptr) return ME_INTERNALERROR;
  const GogoInputRecord& in = s->input;
  // Checked in order: input given, its format, output path, and only then is the encoder created.
  if (!s->haveInput || in.callback == nullptr) return ME_INFILE_NOFOUND;
  if ((in.bits != 8 && in.bits != 16 && in.bits != 24 && in.bits != 32) ||
      (in.channels != 1 && in.channels != 2) || in.rate == 0 || in.rate > 192000)
    return ME_WAVETYPE_ERR;
  if (s->outPath.empty()) return ME_OUTFILE_NOFOUND;
  s->lame = velmo::codecs::NewQuietLame();
  if (s->lame == nullptr) return ME_NOMEMORY;
  if (!Configure(*s)) return ME_PARAMERROR;
  // Never over an existing file: the caller removes an old target before naming it.
  s->out = std::fopen(s->outPath.c_str(), "wb+xe");
  if (s->out == nullptr) return ME_OUTFILE_NOFOUND;
  // The output is fully buffered in 64 KiB blocks.
  std::setvbuf(s->out, nullptr, _IOFBF, 1 << 16);
  // Example: 16-bit stereo needs 1152 × 2 × 2 = 4608 bytes.
  s->in.resize(static_cast<size_t>(kFramesPerCall) * in.channels * (in.bits / 8));
  s->mp3.resize(velmo::codecs::WorstCaseOutputBytes(kFramesPerCall));
  return ME_NOERR;
}

VLM_EXPORT MERET MPGE_processFrame(void) {
  Session* s = Current();
  if (s == nullptr || s->lame == nullptr || s->out == nullptr) return ME_INTERNALERROR;
  if (s->ended) return ME_EMPTYSTREAM;
  const auto length = static_cast<uint32_t>(s->in.size());
  // The callback fills up to `length` bytes. It returns GOGO_INPUT_FULL for a whole block,
  // otherwise a byte count.
  const int32_t placed = s->input.callback(s->in.data(), length);
  // A short last block: only its whole sample frames are audio.
  const uint32_t frameBytes = s->input.channels * (s->input.bits / 8);
  // Example: 16-bit stereo has 4-byte frames, so 1000 bytes give 250 frames. Zero, a negative
  // count, a count of at least `length` other than GOGO_INPUT_FULL, or fewer bytes than one frame
  // all end the stream with a flush.
  const int frames = placed == GOGO_INPUT_FULL ? kFramesPerCall
                     : placed > 0 && static_cast<uint32_t>(placed) < length
                         ? static_cast<int>(static_cast<uint32_t>(placed) / frameBytes)
                         : -1;
  if (frames <= 0) {
    MERET r = Flush(*s);
    return r == ME_NOERR ? MERET{ME_EMPTYSTREAM} : r;
  }
  int produced = EncodeBlock(*s, frames);
  if (!WriteAll(*s, produced)) {
    // Marked ended, so MPGE_closeCoder does not flush after the failed write.
    s->ended = true;
    return ME_WRITEERROR;
  }
  return ME_NOERR;
}

VLM_EXPORT MERET MPGE_processTrack(void) {
  MERET r;
  // Encodes blocks until the stream ends or an error comes.
  while ((r = MPGE_processFrame()) == ME_NOERR) {
  }
  // Reaching the end of the stream counts as success for a whole track.
  return r == ME_EMPTYSTREAM ? MERET{ME_NOERR} : r;
}

VLM_EXPORT MERET MPGE_closeCoder(void) {
  Session* s = Current();
  if (s == nullptr) return ME_INTERNALERROR;
  // Closing a session that never opened a file, or one already closed, succeeds, so a second close
  // does nothing.
  if (s->out == nullptr) return ME_NOERR;
  MERET r = ME_NOERR;
  if (s->lame && !s->ended) r = Flush(*s);
  if (std::fflush(s->out) != 0) r = ME_WRITEERROR;
  // The info frame is written only when the flush and fflush succeeded, so it lands in a file that
  // already holds all the encoded bytes.
  if (r == ME_NOERR && s->lame)
    velmo::codecs::WriteInfoFrameAt(fileno(s->out), velmo::codecs::InfoFrameOf(s->lame));
  if (std::fclose(s->out) != 0) r = ME_WRITEERROR;
  s->out = nullptr;
  return r;
}

VLM_EXPORT MERET MPGE_endCoder(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Closes anything still open and allows a new MPGE_initializeWork.
  gSession.reset();
  return ME_NOERR;
}

VLM_EXPORT MERET MPGE_getVersion(uint32_t* version, char* text) {
  if (version) *version = 0x0100;
  // The caller's `text` buffer must hold 260 bytes.
  if (text) std::snprintf(text, 260, "libgogo 1.0 (libmp3lame %s)", get_lame_version());
  return ME_NOERR;
}

VLM_EXPORT MERET MPGE_getUnitStates(uint32_t* units) {
  if (units == nullptr) return ME_PARAMERROR;
  *units = 0;
  return ME_NOERR;
}
