// A target file written through one descriptor: created new, written with large writes
// (small pieces are gathered first, large blocks go straight to the file without a copy),
// patched in place at its end, closed with its result checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmo::engine {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes without reporting; Close() is the checked way
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file; fails when something already exists at the path (the already-converted
  // question has removed an old target before this point).
  bool Create(const std::string& utf8Path);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends `size` bytes; false on failure (nothing more may then be relied upon).
  bool Append(const void* data, size_t size);
  // Writes whatever is gathered; false on failure.
  bool Flush();
  // Overwrites bytes already written (after a Flush), for sizes filled in at the end.
  bool PatchAt(uint64_t offset, const void* data, size_t size);
  // Flushes and closes; false when anything failed. The file is closed either way.
  bool Close();

 private:
  bool WriteAll(const uint8_t* data, size_t size);

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> gather_;
  size_t gathered_ = 0;
};

}  // namespace velmo::engine
