#include "engine/encoders/output_file.h"

#include <cstring>
#include <new>
#include <utility>

namespace velmo::engine {

OutputFile::~OutputFile() = default;

bool OutputFile::Create(const std::string& utf8Path) {
  if (file_.IsOpen()) return false;
  heldBytes_ = 0;
  if (!held_) {
    held_.reset(new (std::nothrow) uint8_t[kUnitBytes]);
    if (!held_) return false;
  }
  file_ = platform::CreateNewFile(utf8Path);
  return file_.IsOpen();
}

bool OutputFile::Append(const void* data, size_t size) {
  if (!file_.IsOpen()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (heldBytes_ + size < kUnitBytes) {
    std::memcpy(held_.get() + heldBytes_, bytes, size);
    heldBytes_ += size;
    return true;
  }
  // Write the kept bytes and as much of the new ones as makes whole units, in one call.
  const size_t total = heldBytes_ + size;
  const size_t direct = total - total % kUnitBytes - heldBytes_;
  iovec parts[2] = {{held_.get(), heldBytes_}, {const_cast<uint8_t*>(bytes), direct}};
  const bool ok = platform::WriteAllParts(file_.Get(), parts, 2);
  heldBytes_ = 0;
  if (!ok) return false;
  heldBytes_ = size - direct;
  std::memcpy(held_.get(), bytes + direct, heldBytes_);
  return true;
}

bool OutputFile::Flush() {
  if (!file_.IsOpen()) return false;
  if (heldBytes_ == 0) return true;
  const size_t bytes = std::exchange(heldBytes_, 0);
  return platform::WriteAll(file_.Get(), held_.get(), bytes);
}

bool OutputFile::PatchAt(uint64_t offset, const void* data, size_t size) {
  if (!file_.IsOpen()) return false;
  return platform::WriteAllAt(file_.Get(), data, size, offset);
}

bool OutputFile::Close() {
  if (!file_.IsOpen()) return false;
  bool ok = Flush();
  // A failed close can report a delayed write error (network file systems): the file is then
  // not complete either.
  if (!file_.Close()) ok = false;
  heldBytes_ = 0;
  return ok;
}

}  // namespace velmo::engine
