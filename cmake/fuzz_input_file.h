// A fuzz input as an in-memory file (memfd): a descriptor, and a path (/proc/self/fd/N) that a
// reader opens like any source file. The file is closed when the object goes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file_descriptor.h"

namespace velmo::fuzz {

class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) return;
    if (!platform::WriteAll(fd_, data, size)) {
      close(fd_);
      fd_ = -1;
      return;
    }
    std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const char* Path() const { return path_; }

 private:
  int fd_;
  char path_[40] = {};
};

}  // namespace velmo::fuzz
