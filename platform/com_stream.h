// IStream: a byte stream a component hands to a library that reads a file through it.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace velmo::com {

inline constexpr IID IID_IStream{
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Seek origins.
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;
// Stat flag: no name wanted.
inline constexpr uint32_t STATFLAG_NONAME = 1;
inline constexpr uint32_t STGTY_STREAM = 2;

struct STATSTG {
  WCHAR* name = nullptr;
  uint32_t type = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t created = 0;
  int64_t accessed = 0;
  uint32_t mode = 0;
  uint32_t locksSupported = 0;
  GUID clsid = GUID_NULL;
  uint32_t stateBits = 0;
  uint32_t reserved = 0;
};

struct IStream : IUnknown {
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, uint64_t size, uint64_t* read, uint64_t* written) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
  virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};

// The status of a failed system call: 0x80070000 with the low 16 bits of the error number
// (S_OK for 0).
inline HRESULT HresultFromErrno(int error) {
  return error == 0 ? S_OK : kHr(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

}  // namespace velmo::com
