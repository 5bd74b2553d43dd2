// The bytes an MP3 reader walks through: a source file read through a buffer, or a block of
// memory (the fuzz target reads in-memory files the same way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file_descriptor.h"

namespace velmo::engine {

class Mp3ByteSource {
 public:
  virtual ~Mp3ByteSource() = default;
  // Up to `count` bytes; fewer only at the end of the data. -1 on a read error.
  virtual int64_t Read(void* buffer, size_t count) = 0;
  // Moves to an absolute position; positions past the end are allowed (reads then give 0).
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;

  // Steps over `count` bytes.
  bool Skip(uint64_t count) { return Seek(Position() + count); }
};

// A file opened read-only, read in large blocks so that the byte-by-byte sync search costs no
// system call per byte.
class Mp3FileSource final : public Mp3ByteSource {
 public:
  ~Mp3FileSource() override;
  // False when the file cannot be opened or examined.
  bool Open(const char* path);
  void Close();
  int Fd() const { return file_.Get(); }

  int64_t Read(void* buffer, size_t count) override;
  bool Seek(uint64_t position) override;
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }

 private:
  bool Fill();

  platform::FileDescriptor file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;      // logical position of the reader
  uint64_t bufferStart_ = 0;   // file offset of buffer_[0]
  size_t bufferLength_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

class Mp3MemorySource final : public Mp3ByteSource {
 public:
  explicit Mp3MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t Read(void* buffer, size_t count) override;
  bool Seek(uint64_t position) override {
    position_ = position;
    return true;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace velmo::engine
