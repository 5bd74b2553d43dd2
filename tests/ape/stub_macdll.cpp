// A Monkey's Audio library for the writer's failure tests: it accepts everything, and its
// finishing or tagging fails when VELMO_STUB_MAC_FAIL says "finish" or "tag".
#include <cstdlib>
#include <cstring>

#include "codecs/mac/mac_api.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int token;
bool Fails(const char* what) {
  const char* v = std::getenv("VELMO_STUB_MAC_FAIL");
  return v != nullptr && std::strcmp(v, what) == 0;
}
}  // namespace

STUB_EXPORT APE_COMPRESS_HANDLE c_APECompress_Create(int* error) {
  if (error != nullptr) *error = 0;
  return &token;
}
STUB_EXPORT void c_APECompress_Destroy(APE_COMPRESS_HANDLE) {}
STUB_EXPORT int c_APECompress_Start(APE_COMPRESS_HANDLE, const char*, const MacWaveFormat*, intptr_t, int,
                                    const void*, intptr_t) {
  return 0;
}
STUB_EXPORT int c_APECompress_AddData(APE_COMPRESS_HANDLE, const unsigned char*, intptr_t) { return 0; }
STUB_EXPORT int c_APECompress_Finish(APE_COMPRESS_HANDLE, const unsigned char*, intptr_t, intptr_t) {
  return Fails("finish") ? kMacErrorIoWrite : 0;
}
STUB_EXPORT int TagFileSimple(const char*, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, int, int) {
  return Fails("tag") ? kMacErrorIoWrite : 0;
}
