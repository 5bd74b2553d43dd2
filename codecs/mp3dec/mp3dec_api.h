// Calling interface of the MP3 decoder library (libvlmmpgdec.so). The caller owns a state
// block of kMp3DecStateBytes bytes, zeroed before InitMP3, and passes it to every call.
// After each DecodeMP3 call the block tells, as 32-bit little-endian integers, whether a
// frame header has been parsed (offset 24, non-zero once seen), the channel count
// (offset 68) and the sampling-frequency index (offset 104: 0..8 for 44100, 48000, 32000,
// 22050, 24000, 16000, 11025, 12000, 8000 samples per second).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kMp3DecStateBytes = 31912,
  kMp3DecHeaderSeenOffset = 24,
  kMp3DecChannelsOffset = 68,
  kMp3DecFreqIndexOffset = 104,
};

// Results of DecodeMP3.
enum {
  kMp3DecFrame = 0,      // one frame decoded, its 16-bit interleaved PCM placed in the output
  kMp3DecNeedMore = 1,   // more input is needed (or, with no input, nothing is left)
  kMp3DecError = -1,     // the stream cannot be decoded
};

typedef void (*InitMP3Fn)(void* state);
// `input` may be NULL with `inputBytes` 0: the call then drains what the library still holds.
typedef int (*DecodeMP3Fn)(void* state, const unsigned char* input, int inputBytes,
                           char* output, int outputCapacity, int* produced);
typedef void (*ExitMP3Fn)(void* state);

void InitMP3(void* state);
int DecodeMP3(void* state, const unsigned char* input, int inputBytes, char* output,
              int outputCapacity, int* produced);
void ExitMP3(void* state);

#ifdef __cplusplus
}
#endif
