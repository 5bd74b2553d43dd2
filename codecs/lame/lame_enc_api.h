// Calling interface of the LAME-style MP3 encoder library (libvlmlame.so): a stream is created
// from a 331-byte configuration record, fed 16-bit interleaved samples chunk by chunk,
// finished, closed, and the VBR information frame is then written into the finished file.
// Every function returns 0 on success.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// The configuration record. All bytes not named here are zero.
typedef struct VlmBeConfig {
  uint32_t configKind;       // 0: kBeConfigLame (256)
  uint32_t structVersion;    // 4: 1
  uint32_t structSize;       // 8: sizeof(VlmBeConfig) = 331
  uint32_t sampleRate;       // 12: input samples per second
  uint32_t reSampleRate;     // 16: output samples per second, 0 = the library decides
  int32_t mode;              // 20: kBeModeStereo / JointStereo / DualChannel / Mono
  uint32_t bitrate;          // 24: kbps (minimum for VBR)
  uint32_t maxBitrate;       // 28: kbps (maximum for VBR)
  int32_t preset;            // 32: kBePreset...
  uint32_t mpegVersion;      // 36: 1 = MPEG-1 (the sample rate decides in the end)
  uint32_t psyModel;         // 40
  uint32_t emphasis;         // 44
  uint32_t privateBit;       // 48
  uint32_t crc;              // 52
  uint32_t copyrightBit;     // 56
  uint32_t originalBit;      // 60
  uint32_t writeVbrHeader;   // 64: reserve and later write the VBR information frame
  uint32_t enableVbr;        // 68
  int32_t vbrQuality;        // 72: 0 (best) .. 9
  uint32_t vbrAbrBps;        // 76: average bit rate in bits per second, 0 = none
  uint8_t reserved[331 - 80];
} VlmBeConfig;
#pragma pack(pop)

enum {
  kBeConfigLame = 256,
  kBeConfigBytes = 331,
};

enum {
  kBeModeStereo = 0,
  kBeModeJointStereo = 1,
  kBeModeDualChannel = 2,
  kBeModeMono = 3,
};

enum {
  kBePresetNone = -1,
  kBePresetNormalQuality = 0,
  kBePresetLowQuality = 1,
  kBePresetHighQuality = 2,
  kBePresetVoiceQuality = 3,
  kBePresetR3mix = 4,
  kBePresetVeryHighQuality = 5,
  kBePresetStandard = 6,
  kBePresetFastStandard = 7,
  kBePresetExtreme = 8,
  kBePresetFastExtreme = 9,
  kBePresetInsane = 10,
  kBePresetAbr = 11,
  kBePresetCbr = 12,
  kBePresetMedium = 13,
  kBePresetFastMedium = 14,
  kBePresetPhone = 1000,
  kBePresetSw = 2000,
  kBePresetAm = 3000,
  kBePresetFm = 4000,
  kBePresetVoice = 5000,
  kBePresetRadio = 6000,
  kBePresetTape = 7000,
  kBePresetHifi = 8000,
  kBePresetCd = 9000,
  kBePresetStudio = 10000,
};

enum {
  kBeErrSuccessful = 0,
  kBeErrInvalidFormat = 1,
  kBeErrInvalidFormatParameters = 2,
  kBeErrNoMoreHandles = 3,
  kBeErrInvalidHandle = 4,
  kBeErrBufferTooSmall = 5,
};

typedef struct VlmBeVersion {
  uint8_t dllMajor, dllMinor;
  uint8_t engineMajor, engineMinor;
  uint8_t day, month;
  uint16_t year;
  char homepage[129];
} VlmBeVersion;

typedef uintptr_t VlmBeStream;

// `samplesPerChunk` receives the most 16-bit samples (all channels together) one
// beEncodeChunk call takes; `outputBufferBytes` the output buffer size every call needs.
typedef uint32_t (*BeInitStreamFn)(const VlmBeConfig* config, uint32_t* samplesPerChunk,
                                   uint32_t* outputBufferBytes, VlmBeStream* stream);
typedef uint32_t (*BeEncodeChunkFn)(VlmBeStream stream, uint32_t samples, const int16_t* pcm,
                                    uint8_t* output, uint32_t* outputBytes);
// Non-interleaved float samples in the 16-bit range (fractions carry extra precision);
// `samples` counts per channel, `right` is ignored for mono streams.
typedef uint32_t (*BeEncodeChunkFloatS16NIFn)(VlmBeStream stream, uint32_t samples,
                                              const float* left, const float* right,
                                              uint8_t* output, uint32_t* outputBytes);
typedef uint32_t (*BeDeinitStreamFn)(VlmBeStream stream, uint8_t* output, uint32_t* outputBytes);
typedef uint32_t (*BeCloseStreamFn)(VlmBeStream stream);
typedef void (*BeVersionFn)(VlmBeVersion* version);
// Writes the VBR information frame of the most recently closed stream into its file.
typedef uint32_t (*BeWriteVBRHeaderFn)(const char* path);

uint32_t beInitStream(const VlmBeConfig* config, uint32_t* samplesPerChunk,
                      uint32_t* outputBufferBytes, VlmBeStream* stream);
uint32_t beEncodeChunk(VlmBeStream stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                       uint32_t* outputBytes);
uint32_t beEncodeChunkFloatS16NI(VlmBeStream stream, uint32_t samples, const float* left,
                                 const float* right, uint8_t* output, uint32_t* outputBytes);
uint32_t beDeinitStream(VlmBeStream stream, uint8_t* output, uint32_t* outputBytes);
uint32_t beCloseStream(VlmBeStream stream);
void beVersion(VlmBeVersion* version);
uint32_t beWriteVBRHeader(const char* path);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(VlmBeConfig) == 331, "the configuration record is 331 bytes");
#endif
