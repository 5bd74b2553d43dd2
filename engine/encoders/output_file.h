// A target file written through one descriptor: created new, written in whole units at
// offsets that are multiples of the unit (the page cache then keeps the file in large pages,
// which makes writing markedly cheaper), patched in place at its end, closed with its result
// checked. Large blocks go to the file straight from the caller's buffer; only the part that
// does not fill a unit is kept back (at most one unit less a byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_descriptor.h"

namespace velmo::engine {

class OutputFile {
 public:
  // Bytes per write: every write but the last starts and ends on a multiple of this.
  static constexpr size_t kUnitBytes = 64 * 1024;

  OutputFile() = default;
  ~OutputFile();  // closes without reporting; Close() is the checked way
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file; fails when something already exists at the path (the already-converted
  // question has removed an old target before this point).
  bool Create(const std::string& utf8Path);
  bool IsOpen() const { return file_.IsOpen(); }

  // Appends `size` bytes; false on failure (nothing more may then be relied upon).
  bool Append(const void* data, size_t size);
  // Writes whatever is kept back; false on failure. Later appends are no longer aligned, so
  // this belongs at the end of the file.
  bool Flush();
  // Overwrites bytes already written (after a Flush), for sizes filled in at the end.
  bool PatchAt(uint64_t offset, const void* data, size_t size);
  // Flushes and closes; false when anything failed. The file is closed either way.
  bool Close();

 private:
  platform::FileDescriptor file_;
  std::unique_ptr<uint8_t[]> held_;  // kUnitBytes, allocated with the file
  size_t heldBytes_ = 0;
};

}  // namespace velmo::engine
