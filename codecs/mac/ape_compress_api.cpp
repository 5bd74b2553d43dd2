// The c_APECompress_* entry points over ApeFileWriter.
#include <new>

#include "codecs/mac/ape_file_writer.h"
#include "codecs/mac/mac_api.h"

#define MAC_EXPORT extern "C" __attribute__((visibility("default")))

using velmo::mac::ApeFileWriter;

// When allocation fails, the function returns nullptr and reports kMacErrorUndefined through
// error, if error is given.
MAC_EXPORT APE_COMPRESS_HANDLE c_APECompress_Create(int* error) {
  auto* writer = new (std::nothrow) ApeFileWriter();
  if (error != nullptr) *error = writer != nullptr ? kMacSuccess : kMacErrorUndefined;
  return writer;
}

MAC_EXPORT void c_APECompress_Destroy(APE_COMPRESS_HANDLE handle) {
  delete static_cast<ApeFileWriter*>(handle);
}

MAC_EXPORT int c_APECompress_Start(APE_COMPRESS_HANDLE handle, const char* path, const MacWaveFormat* format,
                                   intptr_t maxAudioBytes, int level, const void* headerData,
                                   intptr_t headerBytes) {
  if (handle == nullptr || path == nullptr || format == nullptr) return kMacErrorBadParameter;
  // Only the writer's own header is supported: headerData must be null and headerBytes must be 0
  // or -1.
  if (headerData != nullptr || (headerBytes != -1 && headerBytes != 0)) return kMacErrorBadParameter;
  // Format tag 1 is integer PCM; any other wave format is refused before the writer sees it.
  if (format->formatTag != 1) return kMacErrorUnsupportedFormat;
  // Exceptions from the writer become kMacErrorUndefined, so none cross the C boundary.
  try {
    return static_cast<ApeFileWriter*>(handle)->Start(path, format->channels, format->bitsPerSample,
                                                      format->samplesPerSec, maxAudioBytes, level);
  } catch (...) {
    return kMacErrorUndefined;
  }
}

MAC_EXPORT int c_APECompress_AddData(APE_COMPRESS_HANDLE handle, const unsigned char* data, intptr_t bytes) {
  // Negative byte counts are refused, and a null data pointer is allowed only with zero bytes.
  if (handle == nullptr || bytes < 0 || (data == nullptr && bytes > 0)) return kMacErrorBadParameter;
  try {
    return static_cast<ApeFileWriter*>(handle)->Add(data, static_cast<size_t>(bytes));
  } catch (...) {
    return kMacErrorUndefined;
  }
}

MAC_EXPORT int c_APECompress_Finish(APE_COMPRESS_HANDLE handle, const unsigned char* terminatingData,
                                    intptr_t terminatingBytes, intptr_t wavTerminatingBytes) {
  if (handle == nullptr) return kMacErrorBadParameter;
  // Trailing WAV data cannot be stored. Any terminating bytes are refused, while zero or negative
  // counts pass.
  if (terminatingData != nullptr || terminatingBytes > 0 || wavTerminatingBytes > 0) return kMacErrorBadParameter;
  try {
    return static_cast<ApeFileWriter*>(handle)->Finish();
  } catch (...) {
    return kMacErrorUndefined;
  }
}
