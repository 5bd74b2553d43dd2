// File access of the Ogg Vorbis components: wide paths to file-system paths, the source file
// the reader decodes, and the buffered target file the writer fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/file_descriptor.h"

namespace velmo::ogg {

// The file-system path of a wide path; nullopt for null or text that cannot name a file.
std::optional<std::string> FileSystemPath(const com::WCHAR* path);

// Opens a regular file for reading (never blocking on special files); -1 on failure or when
// the path names anything but a regular file.
int OpenRegularFile(const std::string& path);

// A new target file written in large pieces. Any failed write is remembered and fails Close.
class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Creates the file; fails when something already exists at the path.
  bool Create(const std::string& path);
  bool IsOpen() const { return fd_.IsOpen(); }
  bool Write(const void* data, size_t size);
  // Writes what is buffered and closes; true when every byte reached the file.
  bool Close();

 private:
  bool Flush();

  platform::FileDescriptor fd_;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

}  // namespace velmo::ogg
