/*
 * Supports the WMA reader tests: it drains a reader into one PCM buffer while watching its
 * progress, converts paths to UTF-16, counts the process's threads from /proc, fetches an
 * attribute as UTF-8, and patches a 16-byte identifier inside ASF bytes. The helpers share no
 * state, and each works only on the reader or bytes it is given.
 */
#include "tests/wma/wma_test_support.h"

#include <dirent.h>

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace velmo::wmatest {
namespace {

// Lays the GUID out as the file stores it: Data1, Data2 and Data3 little-endian byte by byte
// whatever the host order, then Data4 unchanged; Data2 0x1234 becomes 34 12 at offsets 4 and 5.
std::array<uint8_t, 16> Stored(const com::GUID& g) {
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
  std::copy(std::begin(g.Data4), std::end(g.Data4), b.begin() + 8);
  return b;
}

}  // namespace

ReadResult ReadAll(wma::IWma9Reader* reader, uint32_t capacity) {
  ReadResult r;
  std::vector<uint8_t> buffer(capacity);
  for (;;) {
    uint32_t got = 0;
    r.status = reader->Read(buffer.data(), capacity, &got);
    ++r.reads;
    uint32_t progress = 0;
    reader->GetProgress(&progress);
    // Progress is sampled after every read, the final empty one included, so a drop anywhere
    // clears the flag.
    if (progress < r.lastProgress) r.progressMonotonic = false;
    r.lastProgress = progress;
    // Only a zero-byte read ends the loop, whatever its status, so r.status is that last read's
    // status.
    if (got == 0) break;
    r.pcm.insert(r.pcm.end(), buffer.begin(), buffer.begin() + got);
  }
  return r;
}

std::u16string Wide(const std::string& s) { return text::PathFromLocal(s); }

int ThreadCount() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(d);
  }
  return count;
}

Attribute GetAttribute(wma::IWma9Reader* reader, const char16_t* name) {
  com::WCHAR* value = nullptr;
  Attribute a{reader->GetAttribute(name, &value), "<null>"};
  if (value != nullptr) {
    a.text = text::Utf16ToUtf8Lossy(value);
    com::CoTaskMemFree(value);
  }
  return a;
}

bool ReplaceGuid(std::vector<uint8_t>& bytes, const com::GUID& from, const com::GUID& to) {
  const auto f = Stored(from);
  const auto it = std::search(bytes.begin(), bytes.end(), f.begin(), f.end());
  if (it == bytes.end()) return false;
  const auto t = Stored(to);
  std::copy(t.begin(), t.end(), it);
  return true;
}

}  // namespace velmo::wmatest
