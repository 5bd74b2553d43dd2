// The WMA writer component's interface, declared in slot order after the three IUnknown
// operations. Every operation returns a status code (negative = failure).
#pragma once

#include <cstdint>

#include "engine/core/pcm_format.h"
#include "platform/com.h"
#include "wma/wma9_ids.h"
#include "wma/wma_writer_status.h"

namespace velmo::wma {

struct IWma9Writer : com::IUnknown {
  // Sets the output file (removing a file already there); the file is created by the first
  // Write. A writer opened before is closed first.
  virtual com::HRESULT Open(const com::WCHAR* path) = 0;
  virtual com::HRESULT OpenHandle(intptr_t handle) = 0;  // E_NOTIMPL
  // Constant bit rate for PCM in `format`: `rate` 0, 1 or 2 is a preset by sample rate and
  // channel count, any other value bits per second. NS_E_NO_CODEC_FORMAT when nothing fits.
  virtual com::HRESULT SetFormatCbr(const engine::PcmFormat* format, uint32_t rate) = 0;
  // Quality-based variable bit rate, `quality` from 0.0 to 1.0.
  virtual com::HRESULT SetFormatVbr(const engine::PcmFormat* format, float quality) = 0;
  // As SetFormatCbr, with a version 7 profile.
  virtual com::HRESULT SetFormatCbrV7(const engine::PcmFormat* format, uint32_t rate) = 0;
  // A file-level text attribute ("Title", "Author", "WM/AlbumTitle", ...); before the first
  // Write.
  virtual com::HRESULT SetAttribute(const com::WCHAR* name, const com::WCHAR* value) = 0;
  // PCM bytes in the format given; `written` (may be null) receives `size`. An error the file
  // sink reported since the previous Write is returned instead of writing.
  virtual com::HRESULT Write(const void* data, uint32_t size, uint32_t* written) = 0;
  // Finishes the file; a failure to finish is returned and the writer kept.
  virtual com::HRESULT Close() = 0;

 protected:
  ~IWma9Writer() = default;
};

}  // namespace velmo::wma
