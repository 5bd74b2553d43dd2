// Status codes of the WMA writer beyond the system's own.
#pragma once

#include "platform/com.h"

namespace velmo::wma {

// No codec format fits the requested bit rate or quality, channel count and sample rate.
inline constexpr com::HRESULT NS_E_NO_CODEC_FORMAT = com::kHr(0xC00D0BC2);
// The call does not fit the writer's state (no file opened, a sample before the format, an
// attribute after writing began).
inline constexpr com::HRESULT NS_E_INVALID_REQUEST = com::kHr(0xC00D002B);
// The file sink: the disk is full, or the file would grow past what the system allows.
inline constexpr com::HRESULT kDiskFull = com::kHr(0x80070070);
inline constexpr com::HRESULT kFileTooLarge = com::kHr(0x800700DF);

}  // namespace velmo::wma
