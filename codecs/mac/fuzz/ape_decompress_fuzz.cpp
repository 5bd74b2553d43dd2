// Fuzz entry over the library's decompression path: the input becomes an in-memory file
// (memfd) that c_APEDecompress_Create opens by path; the stream is read to its end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "codecs/mac/mac_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("ape-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int error = 0;
  if (APE_DECOMPRESS_HANDLE h = c_APEDecompress_Create(path, &error)) {
    const intptr_t align = c_APEDecompress_GetInfo(h, kMacInfoBlockAlign, 0, 0);
    if (align < 1 || align > 6) __builtin_trap();
    std::vector<char> buffer(static_cast<size_t>(4608 * align));
    // Bounded: a fuzz input may not make the test run for long.
    for (int i = 0; i < 256; ++i) {
      intptr_t got = 0;
      if (c_APEDecompress_GetData(h, buffer.data(), 4608, &got) != 0 || got == 0) break;
      if (got < 0 || got > 4608) __builtin_trap();
    }
    c_APEDecompress_Destroy(h);
  }
  close(fd);
  return 0;
}
