// Calling interface of libgogo.so, the fast MP3 encoder library. One encoding runs at a time
// per process: MPGE_initializeWork, MPGE_setConfigure for each item, MPGE_detectConfigure,
// MPGE_processFrame until it returns non-zero, MPGE_closeCoder, MPGE_endCoder. Input arrives
// through the caller's callback; the library writes the output file itself.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t MERET;
typedef uint32_t MPARAM;
typedef uintptr_t UPARAM;

enum {
  ME_NOERR = 0,
  ME_EMPTYSTREAM = 1,   // the input has ended: no more frames
  ME_HALTED = 2,
  ME_INTERNALERROR = 10,
  ME_PARAMERROR = 11,
  ME_NOFPU = 12,
  ME_INFILE_NOFOUND = 13,
  ME_OUTFILE_NOFOUND = 14,
  ME_FREQERROR = 15,
  ME_BITRATEERROR = 16,
  ME_WAVETYPE_ERR = 17,
  ME_CANNOT_SEEK = 18,
  ME_BITRATE_ERR = 19,
  ME_BADMODEORLAYER = 20,
  ME_NOMEMORY = 21,
  ME_CANNOT_SET_SCOPE = 22,
  ME_CANNOT_CREATE_THREAD = 23,
  ME_WRITEERROR = 24,
};

// Configuration items of MPGE_setConfigure (item, value 1, value 2).
enum {
  MC_INPUTFILE = 1,     // value 1 MC_INPDEV_USERFUNC, value 2 a GogoInputRecord*
  MC_OUTPUTFILE = 2,    // value 1 MC_OUTDEV_FILE, value 2 the path (const char*)
  MC_ENCODEMODE = 3,    // MC_MODE_...
  MC_BITRATE = 4,       // constant bit rate, kbps
  MC_INPFREQ = 5,       // input samples per second
  MC_OUTFREQ = 6,       // output samples per second
  MC_VBR = 18,          // variable bit rate level 0 (best) .. 9
  MC_VBRBITRATE = 30,   // variable bit rate range: value 1 minimum, value 2 maximum, kbps
  MC_ENCODEQUALITY = 36,  // encoding effort level: 0 (most careful) .. 9 (fastest)
  MC_LOWPASS = 37,      // low-pass cut-off in Hz (value 1); 0 = the library's own choice
};

enum { MC_INPDEV_USERFUNC = 2 };
enum { MC_OUTDEV_FILE = 0 };
enum { MC_MODE_MONO = 0, MC_MODE_STEREO = 1, MC_MODE_JOINT = 2 };
enum { MC_INPUTSIZE_UNKNOWN = 0xFFFFFFFFu };

// The input callback fills `buffer` with `length` bytes and returns 0, or returns -1 at the
// end of the input. When the input ends part way through the buffer, it returns the number of
// bytes it placed (1 .. length - 1), so that exactly the input's samples are encoded and the
// stream's gapless information (encoder delay and padding) is right.
#define GOGO_INPUT_FULL 0
#define GOGO_INPUT_END (-1)
typedef int32_t (*GogoInputCallback)(void* buffer, uint32_t length);

typedef struct GogoInputRecord {
  GogoInputCallback callback;
  uint32_t size;       // bytes of input, MC_INPUTSIZE_UNKNOWN when not known
  uint32_t bits;       // 8 (unsigned), 16, 24 or 32 (signed, little-endian)
  uint32_t rate;       // samples per second
  uint32_t channels;   // 1 or 2, interleaved
} GogoInputRecord;

typedef MERET (*MPGE_initializeWorkFn)(void);
typedef MERET (*MPGE_setConfigureFn)(MPARAM item, UPARAM value1, UPARAM value2);
typedef MERET (*MPGE_getConfigureFn)(MPARAM item, void* out);
typedef MERET (*MPGE_detectConfigureFn)(void);
typedef MERET (*MPGE_processFrameFn)(void);
typedef MERET (*MPGE_closeCoderFn)(void);
typedef MERET (*MPGE_endCoderFn)(void);
typedef MERET (*MPGE_getVersionFn)(uint32_t* version, char* text);  // text: 260 bytes
typedef MERET (*MPGE_getUnitStatesFn)(uint32_t* units);
typedef MERET (*MPGE_processTrackFn)(void);

MERET MPGE_initializeWork(void);
MERET MPGE_setConfigure(MPARAM item, UPARAM value1, UPARAM value2);
MERET MPGE_getConfigure(MPARAM item, void* out);
MERET MPGE_detectConfigure(void);
MERET MPGE_processFrame(void);
MERET MPGE_closeCoder(void);
MERET MPGE_endCoder(void);
MERET MPGE_getVersion(uint32_t* version, char* text);
MERET MPGE_getUnitStates(uint32_t* units);
MERET MPGE_processTrack(void);

#ifdef __cplusplus
}
#endif
