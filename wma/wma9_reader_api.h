// The WMA reader component's interface, declared in slot order after the three IUnknown
// operations. Every operation returns a status code (negative = failure).
#pragma once

#include <cstdint>

#include "engine/core/pcm_format.h"
#include "platform/com.h"
#include "wma/wma9_ids.h"

namespace velmo::wma {

using com::HRESULT;
using com::WCHAR;

struct IWma9Reader : com::IUnknown {
  // Opens a file by its wide path (closing any file opened before). E_FAIL when the file has no
  // audio stream; WMA_E_PROTECTED for protected content; another failure for anything the
  // reader cannot read.
  virtual HRESULT Open(const WCHAR* path) = 0;
  // The same for an open file descriptor, which the reader owns from now on (closed even when
  // the open fails).
  virtual HRESULT OpenHandle(intptr_t handle) = 0;
  // The 18-byte PCM record of the output (16-bit, or 24-bit for 24-bit lossless sources) and
  // the stream's bit rate in bits per second; either pointer may be null.
  virtual HRESULT GetFormat(engine::PcmFormat* format, uint32_t* bitrate) = 0;
  // The file-level attribute `name` as text allocated with CoTaskMemAlloc (the caller frees it
  // with CoTaskMemFree). Text attributes come as stored; "WM/Track" and "WM/TrackNumber" stored
  // as numbers come as decimal text; anything else (absent, binary, other numbers) gives E_FAIL
  // with *value null.
  virtual HRESULT GetAttribute(const WCHAR* name, WCHAR** value) = 0;
  // The play length in milliseconds; `milliseconds` may be null.
  virtual HRESULT GetDuration(uint32_t* milliseconds) = 0;
  // Up to `size` bytes of interleaved PCM; may deliver fewer before the end. The first call
  // starts the decoding thread. At the end of the data: 0 bytes with E_FAIL (all delivered),
  // WMA_S_ENDEDSHORT (the file is cut short of its data) or WMA_E_BROKENSTREAM (the stream
  // broke off, or the decoder refused some of its packets).
  virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
  // Stops the decoding thread (it has ended when Close returns) and closes the file. S_OK.
  virtual HRESULT Close() = 0;
  // Percent of the duration decoded so far.
  virtual HRESULT GetProgress(uint32_t* percent) = 0;

 protected:
  ~IWma9Reader() = default;
};

}  // namespace velmo::wma
