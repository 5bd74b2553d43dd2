// File access of the APE tag reader: an existing file opened for reading (or a byte block in
// memory, for tests and fuzzing), whole reads that repeat until every byte arrived, seeking
// from the start, the current position or the end, and the position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_descriptor.h"

namespace velmo::tags {

class TagFileReader {
 public:
  enum class Origin { kBegin, kCurrent, kEnd };

  TagFileReader() = default;
  TagFileReader(const TagFileReader&) = delete;
  TagFileReader& operator=(const TagFileReader&) = delete;

  // Opens an existing regular file (UTF-8 path) for reading; false when it cannot be opened.
  // Tags are only read here, so the file is never opened for writing.
  bool Open(const std::string& path);
  // Reads from a caller-owned byte block, which must outlive the reader.
  void OpenMemory(std::span<const uint8_t> bytes);
  bool IsOpen() const { return file_.IsOpen() || inMemory_; }
  void Close();

  // Reads up to `count` bytes at the position, repeating until all arrived or the end is
  // reached. Returns the bytes read (the position moves past them), or -1 when a read fails.
  int64_t Read(void* buffer, size_t count);
  // False when the resulting position would lie before the start or the reader is closed.
  bool Seek(int64_t offset, Origin origin);
  int64_t Position() const { return position_; }
  // The size of the file, or -1 when closed or unknown.
  int64_t Size() const;

 private:
  platform::FileDescriptor file_;
  std::span<const uint8_t> memory_;
  bool inMemory_ = false;
  int64_t position_ = 0;
};

}  // namespace velmo::tags
