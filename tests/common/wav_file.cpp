/*
 * Builds and parses RIFF WAVE files for tests. MakeWave writes a header of fixed layout around the
 * data bytes, and the WriteWav helpers pass it PCM (format tag 1) and write it with WriteBytes.
 * ReadWav walks the chunks of a file in order, keeps the first usable "fmt " values, and returns
 * at the first "data" chunk. PutLe and GetLe do the little-endian field packing on both sides.
 */
#include "tests/common/wav_file.h"

#include <algorithm>
#include <cstring>

#include "tests/common/scratch.h"
#include "tests/common/signals.h"

namespace velmo::testsupport {
namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// There is no bounds check; callers make sure `at + bytes` lies within `in`.
uint32_t GetLe(const std::vector<uint8_t>& in, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

std::vector<uint8_t> MakeWave(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  const uint32_t pad = data.size() % 2;
  // The RIFF size counts "WAVE", the fmt header and body, the data header, the data and the pad,
  // so 3 data bytes give 36 + 3 + 1 = 40.
  PutLe(w, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + pad), 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(w, 16, 4);
  PutLe(w, formatTag, 2);
  PutLe(w, channels, 2);
  PutLe(w, rate, 4);
  // Stereo 16-bit gives a block of 2 * 2 = 4 bytes and a byte rate of 4 * 44100 = 176400; mono
  // 24-bit gives 3.
  const auto align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  PutLe(w, align * rate, 4);
  PutLe(w, align, 2);
  PutLe(w, bits, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  PutLe(w, static_cast<uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  if (pad) w.push_back(0);
  return w;
}

bool WriteWav(const std::string& path, const std::vector<uint8_t>& data, int channels, int rate,
              int bits) {
  return WriteBytes(path, MakeWave(1, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                                   static_cast<uint16_t>(bits), data));
}

bool WriteWav16(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate) {
  return WriteWav(path, Bytes16(pcm), channels, rate, 16);
}

bool WriteSineWav(const std::string& path, uint32_t frames) {
  return WriteBytes(path, MakeWave(1, 2, 44100, 16, SinePcm16(frames)));
}

std::optional<WavContents> ReadWav(const std::string& path) {
  const std::vector<uint8_t> file = ReadBytes(path);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavContents out;
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t size = GetLe(file, at + 4, 4);
    const size_t body = at + 8;
    // A "fmt " chunk shorter than 16 bytes, or one cut off by the end of the file, is skipped like
    // any unknown chunk. The bits field sits at offset 14, after the byte rate and block align.
    if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16 && body + 16 <= file.size()) {
      out.formatTag = static_cast<uint16_t>(GetLe(file, body, 2));
      out.channels = static_cast<uint16_t>(GetLe(file, body + 2, 2));
      out.rate = GetLe(file, body + 4, 4);
      out.bits = static_cast<uint16_t>(GetLe(file, body + 14, 2));
      haveFormat = true;
    } else if (std::memcmp(&file[at], "data", 4) == 0) {
      // A data size running past the end of the file is cut at the file's end.
      const size_t end = std::min<size_t>(file.size(), body + size);
      out.data.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                      file.begin() + static_cast<std::ptrdiff_t>(end));
      // A "data" chunk that comes before any usable "fmt " makes the file unreadable here.
      if (!haveFormat) return std::nullopt;
      return out;
    }
    // Chunks of odd size are followed by one pad byte.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace velmo::testsupport
