// Fuzz entry over the encoder: the first bytes choose the layout (8/16/24 bits, mono/stereo),
// the level and the size of the pieces handed over; the rest is PCM. The file is decoded back
// and must give exactly the whole blocks that went in.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/mac/mac_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int bits = (data[0] % 3 + 1) * 8;
  const int channels = (data[0] / 3) % 2 + 1;
  const int level = (data[1] % 4 + 1) * 1000;
  const size_t chunk = size_t{data[2]} * 7 + 1;
  data += 3;
  size -= 3;
  const size_t align = static_cast<size_t>(channels * bits / 8);
  // Long inputs are repeated into a stream that crosses a frame boundary now and then.
  std::vector<uint8_t> pcm(data, data + size);
  if (size > 0 && (size & 1) != 0 && level < 4000) {
    while (pcm.size() < 73728 * align + 7) pcm.insert(pcm.end(), data, data + size);
  }

  // The library creates its file anew, so it gets a fresh path in the temporary folder.
  const char* tmp = std::getenv("TMPDIR");
  char path[512];
  std::snprintf(path, sizeof path, "%s/ape-encoder-fuzz-%d.ape", tmp != nullptr ? tmp : "/tmp",
                static_cast<int>(getpid()));
  unlink(path);
  int error = 0;
  APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
  const auto blockAlign = static_cast<uint16_t>(align);
  const MacWaveFormat format{1, static_cast<uint16_t>(channels), 44100, 44100u * blockAlign, blockAlign,
                             static_cast<uint16_t>(bits), 0};
  int rc = c_APECompress_Start(h, path, &format, -1, level, nullptr, -1);
  for (size_t pos = 0; rc == 0 && pos < pcm.size(); pos += chunk)
    rc = c_APECompress_AddData(h, pcm.data() + pos, static_cast<intptr_t>(std::min(chunk, pcm.size() - pos)));
  if (rc == 0) rc = c_APECompress_Finish(h, nullptr, 0, 0);
  c_APECompress_Destroy(h);
  if (rc != 0) __builtin_trap();

  std::vector<uint8_t> decoded;
  APE_DECOMPRESS_HANDLE d = c_APEDecompress_Create(path, &error);
  if (d == nullptr) __builtin_trap();
  std::vector<char> buffer(4096 * align);
  for (;;) {
    intptr_t got = 0;
    if (c_APEDecompress_GetData(d, buffer.data(), 4096, &got) != 0) __builtin_trap();
    if (got == 0) break;
    decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + static_cast<long>(static_cast<size_t>(got) * align));
  }
  c_APEDecompress_Destroy(d);
  unlink(path);
  pcm.resize(pcm.size() / align * align);
  if (decoded != pcm) __builtin_trap();
  return 0;
}
