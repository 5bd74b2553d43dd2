// The Ogg Vorbis reader and writer components: their class and interface identifiers and the
// two interfaces, declared in slot order after the three IUnknown operations. Every operation
// returns a status code (0 = success). The wave format records are the 18-byte PCM record
// the engine describes its PCM streams with.
#pragma once

#include <cstdint>

#include "engine/core/pcm_format.h"
#include "platform/com.h"

namespace velmo::ogg {

using com::HRESULT;
using com::WCHAR;

inline constexpr com::CLSID CLSID_OggReader{
    0x5E1A7C50, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID IID_IOggReader{
    0x5E1A7C51, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::CLSID CLSID_OggWriter{
    0x5E1A7C52, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID IID_IOggWriter{
    0x5E1A7C53, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};

// Statuses of Read beyond S_OK, each with 0 bytes at the end of the data.
// Success: every sample the file holds was delivered, but the file was cut short (it ends inside
// a page, or on a page that does not mark the end of its stream).
inline constexpr HRESULT OGG_S_ENDEDSHORT = 0x00044F03;
// Failures: the data ended early; what came before is whole and in order.
// The stream is damaged past repair (a broken link, an unreadable file).
inline constexpr HRESULT OGG_E_BROKENSTREAM = com::kHr(0x80044F01);
// A later link of a chained file changes the sample rate or the channel count: its samples
// cannot continue the PCM stream described by GetFormat.
inline constexpr HRESULT OGG_E_LAYOUTCHANGED = com::kHr(0x80044F02);

struct IOggReader : com::IUnknown {
  // Opens an Ogg Vorbis file by its full path. Fails for anything that is not Ogg Vorbis.
  virtual HRESULT Open(const WCHAR* path) = 0;
  virtual HRESULT Unused4() = 0;  // E_NOTIMPL
  // Writes the PCM record of the output (16-bit); `reserved` is 0.
  virtual HRESULT GetFormat(engine::PcmFormat* format, uint32_t reserved) = 0;
  // The text of the Vorbis comment `name` (matched without regard to ASCII case); repeated
  // fields come joined with "; ". Absent: *value = nullptr and S_FALSE. The text belongs to
  // the reader and stays valid until it is closed or released.
  virtual HRESULT GetAttribute(const WCHAR* name, const WCHAR** value) = 0;
  // The length in milliseconds (0 when the file cannot tell).
  virtual HRESULT GetDuration(uint32_t* milliseconds) = 0;
  // Up to `bytes` of interleaved PCM, whole sample frames; 0 bytes at the end of the data.
  // A failure status (with 0 bytes) says the data ended early, see above.
  virtual HRESULT Read(void* buffer, uint32_t bytes, uint32_t* delivered) = 0;
  virtual HRESULT Close() = 0;
  // Percent of the stream delivered so far.
  virtual HRESULT GetProgress(int32_t* percent) = 0;

 protected:
  ~IOggReader() = default;
};

struct IOggWriter : com::IUnknown {
  // Creates the output file (a new file: an existing one is not replaced).
  virtual HRESULT Open(const WCHAR* path) = 0;
  virtual HRESULT Unused4() = 0;  // E_NOTIMPL
  // Managed constant bit rate. When libvorbis cannot reach `kbps` for this rate and channel
  // count, the nearest bit rate it can reach is used.
  virtual HRESULT SetFormatCbr(const engine::PcmFormat* format, uint32_t kbps) = 0;
  // Variable bit rate by quality (-0.1 to 1.0).
  virtual HRESULT SetFormatVbr(const engine::PcmFormat* format, float quality) = 0;
  // Adds the comment name=value; only before the first Write.
  virtual HRESULT SetAttribute(const WCHAR* name, const WCHAR* value) = 0;
  // Interleaved PCM in the layout given to SetFormat*, any number of bytes; `reserved` is 0.
  virtual HRESULT Write(const void* pcm, uint32_t bytes, uint32_t reserved) = 0;
  // Ends the stream and closes the file; S_OK only when the file is complete.
  virtual HRESULT Close() = 0;

 protected:
  ~IOggWriter() = default;
};

}  // namespace velmo::ogg
