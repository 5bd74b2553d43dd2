// Calling interface of the Monkey's Audio library (libMACDll.so): decompression of APE files
// to interleaved little-endian PCM, compression of PCM to APE files (file version 3.99), and
// APEv2 tagging of a finished file. Every entry point reports failure by its result; none
// throws.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* APE_DECOMPRESS_HANDLE;
typedef void* APE_COMPRESS_HANDLE;

// Error codes handed back through the `error` out-parameters and results.
enum {
  kMacSuccess = 0,
  kMacErrorIoRead = 1000,
  kMacErrorIoWrite = 1001,
  kMacErrorInvalidInputFile = 1002,
  kMacErrorUnsupportedFormat = 1004,
  kMacErrorBadParameter = 5000,
  kMacErrorUndefined = -1,
};

// Field ids of c_APEDecompress_GetInfo.
enum {
  kMacInfoSampleRate = 1003,
  kMacInfoBitsPerSample = 1004,
  kMacInfoChannels = 1006,
  kMacInfoBlockAlign = 1007,
  kMacInfoTotalBlocks = 2002,
};

// Compression levels.
enum {
  kMacLevelFast = 1000,
  kMacLevelNormal = 2000,
  kMacLevelHigh = 3000,
  kMacLevelExtraHigh = 4000,
};

// The 18-byte PCM format record handed to c_APECompress_Start (the WAVEFORMATEX layout).
#pragma pack(push, 1)
typedef struct MacWaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
} MacWaveFormat;
#pragma pack(pop)

// Decompression. Create returns 0 (with *error set) when the file cannot be opened or read.
APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* path, int* error);
void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle);
// Fills `buffer` with up to `blocks` whole blocks; *retrieved gets how many (0 at the end).
// Returns 0, or an error code when the stream cannot be decoded.
int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer, intptr_t blocks,
                            intptr_t* retrieved);
// Positions the stream at the given block. Returns 0 or an error code.
int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, intptr_t block);
intptr_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field, intptr_t param1,
                                 intptr_t param2);

// Compression.
APE_COMPRESS_HANDLE c_APECompress_Create(int* error);
void c_APECompress_Destroy(APE_COMPRESS_HANDLE handle);
// Creates the target, which must not exist yet. `maxAudioBytes` is the PCM size when known, or -1. `headerData` and
// `headerBytes` are accepted for interface compatibility; only "no header data" (null, and
// -1 or 0 bytes) is supported: the decoder builds the WAV header itself.
int c_APECompress_Start(APE_COMPRESS_HANDLE handle, const char* path, const MacWaveFormat* format,
                        intptr_t maxAudioBytes, int level, const void* headerData,
                        intptr_t headerBytes);
// Adds interleaved little-endian PCM (8-bit unsigned, 16- or 24-bit signed). Returns 0.
int c_APECompress_AddData(APE_COMPRESS_HANDLE handle, const unsigned char* data, intptr_t bytes);
// Codes the rest, writes the header, seek table and MD5 and closes the file. Returns 0.
int c_APECompress_Finish(APE_COMPRESS_HANDLE handle, const unsigned char* terminatingData,
                         intptr_t terminatingBytes, intptr_t wavTerminatingBytes);

// Replaces the file's APE tag (and an ID3v1 block behind it) by an APEv2 tag with the given
// UTF-8 items; empty or null values are left out. Returns 0, or an error code.
int TagFileSimple(const char* path, const char* artist, const char* album, const char* title,
                  const char* comment, const char* genre, const char* year, const char* track,
                  int clearFirst, int useOldId3);

typedef APE_DECOMPRESS_HANDLE (*ApeDecompressCreateFn)(const char*, int*);
typedef void (*ApeDecompressDestroyFn)(APE_DECOMPRESS_HANDLE);
typedef int (*ApeDecompressGetDataFn)(APE_DECOMPRESS_HANDLE, char*, intptr_t, intptr_t*);
typedef int (*ApeDecompressSeekFn)(APE_DECOMPRESS_HANDLE, intptr_t);
typedef intptr_t (*ApeDecompressGetInfoFn)(APE_DECOMPRESS_HANDLE, int, intptr_t, intptr_t);
typedef APE_COMPRESS_HANDLE (*ApeCompressCreateFn)(int*);
typedef void (*ApeCompressDestroyFn)(APE_COMPRESS_HANDLE);
typedef int (*ApeCompressStartFn)(APE_COMPRESS_HANDLE, const char*, const MacWaveFormat*, intptr_t,
                                  int, const void*, intptr_t);
typedef int (*ApeCompressAddDataFn)(APE_COMPRESS_HANDLE, const unsigned char*, intptr_t);
typedef int (*ApeCompressFinishFn)(APE_COMPRESS_HANDLE, const unsigned char*, intptr_t, intptr_t);
typedef int (*TagFileSimpleFn)(const char*, const char*, const char*, const char*, const char*,
                               const char*, const char*, const char*, int, int);

#ifdef __cplusplus
}
#endif
