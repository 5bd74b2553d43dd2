// TagFileSimple: replaces the tags at the end of a finished APE file by one APEv2 tag
// (header, UTF-8 text items, footer).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codecs/mac/mac_api.h"

// Gives TagFileSimple C linkage and default visibility so it is exported from the shared library.
#define MAC_EXPORT extern "C" __attribute__((visibility("default")))

namespace velmo::mac {
namespace {

constexpr uint32_t kTagVersion = 2000;
constexpr uint32_t kFlagHasHeader = 1u << 31;
constexpr uint32_t kFlagIsHeader = 1u << 29;
// Size of the APEv2 header and of the footer, each laid out by PutBlock.
constexpr uint32_t kBlockBytes = 32;
constexpr uint32_t kMaxTagBytes = 16 * 1024 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Lays out one 32-byte block: the 8-byte id, version, tagBytes, item count, flags and 8 zero
// bytes. tagBytes covers the items plus the footer but not the header.
void PutBlock(std::vector<uint8_t>& out, uint32_t tagBytes, uint32_t items, uint32_t flags) {
  const char id[] = "APETAGEX";
  out.insert(out.end(), id, id + 8);
  PutLe32(out, kTagVersion);
  PutLe32(out, tagBytes);
  PutLe32(out, items);
  PutLe32(out, flags);
  out.insert(out.end(), 8, 0);
}

bool ReadAt(std::FILE* f, int64_t position, uint8_t* out, size_t n) {
  return fseeko(f, position, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// Where the existing tags at the end of the file begin (the file size when there are none).
int64_t TagsStart(std::FILE* f, int64_t size) {
  int64_t end = size;
  uint8_t block[128];
  // A 128-byte block starting with "TAG" at the very end is cut off first, so the APE footer is
  // looked for just before it.
  if (size >= 128 && ReadAt(f, size - 128, block, 3) && std::memcmp(block, "TAG", 3) == 0) end -= 128;
  if (end >= kBlockBytes && ReadAt(f, end - kBlockBytes, block, kBlockBytes) &&
      std::memcmp(block, "APETAGEX", 8) == 0) {
    // Offsets follow PutBlock: 8 id bytes plus 4 version bytes put tagBytes at 12; then 4 each for
    // tagBytes and items put flags at 20.
    const uint32_t tagBytes = Le32(block + 12);
    const uint32_t flags = Le32(block + 20);
    // For example, 100 item bytes give tagBytes 132, and with the header flag the whole tag spans
    // 164 bytes.
    const int64_t whole = int64_t{tagBytes} + ((flags & kFlagHasHeader) != 0 ? kBlockBytes : 0);
    // A block flagged as a header, or one whose size is out of range or larger than the file, is
    // not taken as a footer; those bytes are kept.
    if (tagBytes >= kBlockBytes && tagBytes <= kMaxTagBytes + kBlockBytes && whole <= end &&
        (flags & kFlagIsHeader) == 0)
      end -= whole;
  }
  return end;
}

int WriteTag(const char* path, const std::vector<std::pair<const char*, const char*>>& fields) {
  std::vector<uint8_t> items;
  uint32_t count = 0;
  for (const auto& [key, value] : fields) {
    // Null or empty values are skipped and not counted, so they never appear as items.
    if (value == nullptr || *value == '\0') continue;
    const size_t n = std::strlen(value);
    if (n > kMaxTagBytes) return kMacErrorBadParameter;
    // Each item is its value length, 4 flag bytes, the NUL-terminated key and the value without a
    // terminator.
    PutLe32(items, static_cast<uint32_t>(n));
    PutLe32(items, 0);  // read-write UTF-8 text
    items.insert(items.end(), key, key + std::strlen(key) + 1);
    items.insert(items.end(), value, value + n);
    ++count;
  }
  // Keeps tagBytes within the kMaxTagBytes + kBlockBytes bound that TagsStart accepts when the
  // file is tagged again.
  if (items.size() > kMaxTagBytes) return kMacErrorBadParameter;

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r+b"));
  if (!file) return kMacErrorIoRead;
  std::FILE* f = file.get();
  if (fseeko(f, 0, SEEK_END) != 0) return kMacErrorIoRead;
  const int64_t size = ftello(f);
  if (size < 0) return kMacErrorIoRead;
  const int64_t start = TagsStart(f, size);
  // The stdio buffer is flushed before the descriptor is truncated. The old tags go even when no
  // new item follows.
  if (std::fflush(f) != 0 || ftruncate(fileno(f), start) != 0) return kMacErrorIoWrite;
  // The handle is released so the fclose result can be checked without a second close by the
  // deleter.
  if (count == 0) return std::fclose(file.release()) == 0 ? 0 : kMacErrorIoWrite;

  std::vector<uint8_t> tag;
  const auto tagBytes = static_cast<uint32_t>(items.size() + kBlockBytes);
  PutBlock(tag, tagBytes, count, kFlagHasHeader | kFlagIsHeader);
  tag.insert(tag.end(), items.begin(), items.end());
  PutBlock(tag, tagBytes, count, kFlagHasHeader);
  // The position must be set again, since the stream was last moved by TagsStart's reads.
  if (fseeko(f, start, SEEK_SET) != 0 || std::fwrite(tag.data(), 1, tag.size(), f) != tag.size())
    return kMacErrorIoWrite;
  return std::fclose(file.release()) == 0 ? 0 : kMacErrorIoWrite;
}

}  // namespace
}  // namespace velmo::mac

MAC_EXPORT int TagFileSimple(const char* path, const char* artist, const char* album, const char* title,
                             const char* comment, const char* genre, const char* year, const char* track,
                             int clearFirst, int useOldId3) {
  (void)clearFirst;  // the old tag is always replaced as a whole
  (void)useOldId3;   // only APEv2 tags are written
  if (path == nullptr) return kMacErrorBadParameter;
  // Exceptions, such as failed allocations, must not cross the C boundary and become
  // kMacErrorUndefined.
  try {
    return velmo::mac::WriteTag(path, {{"Title", title},
                                       {"Artist", artist},
                                       {"Album", album},
                                       {"Comment", comment},
                                       {"Year", year},
                                       {"Track", track},
                                       {"Genre", genre}});
  } catch (...) {
    return kMacErrorUndefined;
  }
}
