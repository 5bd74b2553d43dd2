/*
 * Drives the Monkey's Audio decoder and encoder entry points directly, and reads an APE file's
 * layout back from its raw bytes. DecodeFile opens a handle, reads the stream facts, then pulls
 * blocks until a call returns none or fails. EncodeFile builds a PCM format from channels, bits
 * and rate, feeds the bytes in pieces and finishes only if every step succeeded. ReadLayout parses
 * little-endian fields at fixed offsets: the header after the descriptor, the seek table after the
 * header, the frames after the table. It also recomputes an MD5 over those parts in the order
 * frames, header, seek table.
 */
#include "ape_test_support.h"

#include <cstring>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "codecs/mac/mac_api.h"
#include "tests/flac/flac_test_support.h"

namespace velmo::apetest {
namespace {
// Assembles `bytes` little-endian bytes from the highest one down, so {0x34, 0x12} at `at` with
// bytes=2 gives 0x1234; `at()` throws std::out_of_range past the end instead of reading beyond it.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
}  // namespace

Decoded DecodeFile(const std::string& path, intptr_t blocksPerCall) {
  Decoded d;
  APE_DECOMPRESS_HANDLE h = c_APEDecompress_Create(path.c_str(), &d.error);
  if (h == nullptr) return d;
  d.opened = true;
  d.rate = static_cast<int>(c_APEDecompress_GetInfo(h, kMacInfoSampleRate, 0, 0));
  d.bits = static_cast<int>(c_APEDecompress_GetInfo(h, kMacInfoBitsPerSample, 0, 0));
  d.channels = static_cast<int>(c_APEDecompress_GetInfo(h, kMacInfoChannels, 0, 0));
  d.blockAlign = static_cast<int>(c_APEDecompress_GetInfo(h, kMacInfoBlockAlign, 0, 0));
  d.totalBlocks = c_APEDecompress_GetInfo(h, kMacInfoTotalBlocks, 0, 0);
  // One call's worth of output: for example 4096 blocks of a 4-byte align (16-bit stereo) is 16384
  // bytes.
  std::vector<char> buffer(static_cast<size_t>(blocksPerCall * d.blockAlign));
  for (;;) {
    intptr_t got = 0;
    const int rc = c_APEDecompress_GetData(h, buffer.data(), blocksPerCall, &got);
    if (rc != 0) {
      d.error = rc;
      break;
    }
    // Zero blocks returned with no error marks the end of the stream.
    if (got == 0) break;
    // Only the blocks actually delivered are kept, so the final short call adds `got * blockAlign`
    // bytes and not the whole buffer.
    d.pcm.insert(d.pcm.end(), buffer.begin(), buffer.begin() + got * d.blockAlign);
  }
  c_APEDecompress_Destroy(h);
  return d;
}

int EncodeFile(const std::string& path, int channels, int bits, uint32_t rate, int level,
               const std::vector<uint8_t>& pcm, size_t chunk) {
  int error = 0;
  APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
  if (h == nullptr) return error;
  // The frame size in bytes, for example 2 * 16 / 8 = 4, which gives a byte rate of 44100 * 4 =
  // 176400.
  const auto align = static_cast<uint16_t>(channels * bits / 8);
  const MacWaveFormat format{1, static_cast<uint16_t>(channels), rate, rate * align, align,
                             static_cast<uint16_t>(bits), 0};
  int rc = c_APECompress_Start(h, path.c_str(), &format, -1, level, nullptr, -1);
  // Stops at the first nonzero code; the last piece is the remainder, so 100000 bytes in
  // 65536-byte chunks go as 65536 then 34464.
  for (size_t pos = 0; rc == 0 && pos < pcm.size(); pos += chunk)
    rc = c_APECompress_AddData(h, pcm.data() + pos, static_cast<intptr_t>(std::min(chunk, pcm.size() - pos)));
  // The handle is destroyed on every path, after a failure as well as after finishing.
  if (rc == 0) rc = c_APECompress_Finish(h, nullptr, 0, 0);
  c_APECompress_Destroy(h);
  return rc;
}

Layout ReadLayout(const std::string& path) {
  const auto b = flactest::ReadFileBytes(path);
  Layout l;
  // A file that is too short or lacks the magic gives a Layout of zeros and empty vectors.
  if (b.size() < 76 || std::memcmp(b.data(), "MAC ", 4) != 0) return l;
  l.version = Le(b, 4, 2);
  const uint32_t descriptor = Le(b, 8, 4);
  const uint32_t header = Le(b, 12, 4);
  l.seekTableBytes = Le(b, 16, 4);
  l.audioBytes = Le(b, 24, 4);
  l.md5.assign(b.begin() + 36, b.begin() + 52);
  // The header starts where the descriptor ends, and the descriptor's own length is the field at
  // offset 8.
  const size_t h = descriptor;
  l.level = Le(b, h, 2);
  l.flags = Le(b, h + 2, 2);
  l.blocksPerFrame = Le(b, h + 4, 4);
  l.finalFrameBlocks = Le(b, h + 8, 4);
  l.totalFrames = Le(b, h + 12, 4);
  l.bits = Le(b, h + 16, 2);
  l.channels = Le(b, h + 18, 2);
  l.rate = Le(b, h + 20, 4);
  const size_t table = h + header;
  // Each entry is 4 bytes, and a byte count that is not a multiple of 4 drops its remainder.
  for (uint32_t i = 0; i < l.seekTableBytes / 4; ++i) l.seekTable.push_back(Le(b, table + i * 4, 4));
  const size_t frames = table + l.seekTableBytes;
  uint8_t digest[16];
  AVMD5* md5 = av_md5_alloc();
  av_md5_init(md5);
  // The digest depends on this order: frames first, then header, then seek table.
  av_md5_update(md5, b.data() + frames, l.audioBytes);
  av_md5_update(md5, b.data() + h, header);
  av_md5_update(md5, b.data() + table, l.seekTableBytes);
  av_md5_final(md5, digest);
  av_free(md5);
  l.md5OfFile.assign(digest, digest + 16);
  return l;
}

}  // namespace velmo::apetest
