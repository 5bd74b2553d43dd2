// Fuzz entry over the FLAC reader's open-and-read path: the input becomes an in-memory file
// (memfd), which the decoder opens by path like any source, reads to its end and closes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/decoders/flac_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("flac-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  {
    velmo::engine::CFLACDecoder decoder;
    if (decoder.Open(path) == 0) {
      decoder.DoGetFormat();
      decoder.DoGetTagData();
      std::vector<uint8_t> buffer(65536);
      // Bounded: a fuzz input may not make the test run for long.
      for (int i = 0; i < 4096; ++i) {
        if (decoder.DoRead(buffer.data(), static_cast<uint32_t>(buffer.size())) <= 0) break;
      }
      decoder.Close();
    }
  }
  close(fd);
  return 0;
}
