/*
 * Reads and writes the tags of an MP3 file through file descriptors. ReadMp3Tags parses the ID3v1
 * block at the end first and then the ID3v2 tag at the start into the same record, so a field
 * found in both ends with the ID3v2 value. WriteMp3FileTags sets the writing order: it appends the
 * ID3v1 block, then writes the ID3v2 tag followed by a copy of the whole file into a
 * platform::ReplacementFile for the path and commits it.
 */
#include "engine/tags/mp3_tag_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/tags/id3v1.h"
#include "platform/file_descriptor.h"

namespace velmo::tags {
namespace {

constexpr size_t kCopyBlock = 65536;

using platform::FileDescriptor;
using platform::OpenRegularFileForReading;
using platform::ReadFullAt;
using platform::WriteAll;

// Writes `tag` followed by every byte of `source` into `target`.
bool WriteTagThenCopy(int target, const std::vector<uint8_t>& tag, int source) {
  if (!WriteAll(target, tag.data(), tag.size())) return false;
  std::vector<uint8_t> block(kCopyBlock);
  uint64_t offset = 0;
  for (;;) {
    // The reads are positioned from offset 0, so the source's file position does not matter. A
    // return of 0 marks the end of the copy.
    const ssize_t n = ReadFullAt(source, block.data(), block.size(), offset);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(target, block.data(), static_cast<size_t>(n))) return false;
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace

bool ReadMp3Tags(int fd, TagRecord& out) {
  // The output is cleared first, so every false return leaves an empty record.
  out = TagRecord{};
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  const auto fileSize = static_cast<uint64_t>(st.st_size);

  TagRecord record;
  if (fileSize >= kId3v1Size) {
    Id3v1Block block{};
    // Only a full 128-byte read is parsed, and ParseId3v1Tag ignores a block that lacks "TAG".
    if (ReadFullAt(fd, block.data(), block.size(), fileSize - kId3v1Size) == static_cast<ssize_t>(kId3v1Size)) {
      ParseId3v1Tag(block, record);
    }
  }

  std::array<uint8_t, kId3v2HeaderSize> headerBytes{};
  Id3v2Header header;
  if (ReadFullAt(fd, headerBytes.data(), headerBytes.size(), 0) == static_cast<ssize_t>(kId3v2HeaderSize) &&
      ReadId3v2Header(headerBytes, header) && IsReadableId3v2(header)) {
    // Never more than the file holds, whatever the size field claims.
    const uint64_t wanted = std::min<uint64_t>(uint64_t{header.size} + kId3v2HeaderSize, fileSize);
    try {
      // For example, a size field of 4000 in a 2000-byte file gives a 2000-byte buffer;
      // ParseId3v2Tag then reads the cut tag as far as it goes.
      std::vector<uint8_t> tag(static_cast<size_t>(wanted));
      const ssize_t got = ReadFullAt(fd, tag.data(), tag.size(), 0);
      if (got > 0) {
        tag.resize(static_cast<size_t>(got));
        ParseId3v2Tag(tag, record);
      }
    } catch (const std::bad_alloc&) {
      // The tag is not read; the ID3v1 values stay.
    }
  }
  out = std::move(record);
  return true;
}

bool ReadMp3FileTags(const std::string& path, TagRecord& out) {
  out = TagRecord{};
  FileDescriptor fd = OpenRegularFileForReading(path);
  if (!fd.IsOpen()) return false;
  return ReadMp3Tags(fd.Get(), out);
}

bool AppendId3v1Tag(int fd, const TagRecord& record) {
  Id3v1Block block{};
  // A record with nothing ID3v1 can hold counts as success, and the file is not touched.
  if (!BuildId3v1Tag(record, block)) return true;
  if (fd < 0 || ::lseek(fd, 0, SEEK_END) < 0) return false;
  return WriteAll(fd, block.data(), block.size());
}

bool AppendId3v1TagToFile(const std::string& path, const TagRecord& record) {
  if (!HasId3v1Content(record)) return true;
  FileDescriptor fd = FileDescriptor::Open(path, O_WRONLY | O_APPEND);
  if (!fd.IsOpen()) return false;
  const bool written = AppendId3v1Tag(fd.Get(), record);
  // The close result counts as well, so a failure when closing gives false even after a full
  // write.
  return fd.Close() && written;
}

bool PrependId3v2Tag(const std::string& path, const TagRecord& record, size_t capacity) {
  std::vector<uint8_t> tag;
  try {
    tag = BuildId3v2Tag(record, capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // An empty tag means the record has no ID3v2 content or the tag does not fit in `capacity`; the
  // file is then left as it is and the call succeeds.
  if (tag.empty()) return true;

  FileDescriptor source = OpenRegularFileForReading(path);
  struct stat st {};
  if (!source.IsOpen() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  platform::ReplacementFile temp;
  if (!temp.Begin(path, ".id3-")) return false;

  bool ok = false;
  try {
    ok = WriteTagThenCopy(temp.Get(), tag, source.Get());
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  source.Close();
  // Only the permission bits of the original file are passed on, including setuid, setgid and
  // sticky.
  return ok && temp.Commit(st.st_mode & 07777);
}

bool WriteMp3FileTags(const std::string& path, const TagRecord& record, bool audioFinished) {
  const bool id3v1Written = AppendId3v1TagToFile(path, record);
  // If the audio is not finished, the ID3v1 block is still appended, but the ID3v2 tag is not
  // prepended and the result is false.
  if (!audioFinished || !id3v1Written) return false;
  return PrependId3v2Tag(path, record);
}

}  // namespace velmo::tags
