// The class and interface identifiers of the WMA support module (libvlmwma9.so), and the
// statuses its reader adds to the system's own.
#pragma once

#include "platform/com.h"

namespace velmo::wma {

inline constexpr com::CLSID CLSID_Wma9Reader{
    0x5E1A7C30, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID IID_IWma9Reader{
    0x5E1A7C31, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::CLSID CLSID_Wma9Writer{
    0x5E1A7C32, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};
inline constexpr com::IID IID_IWma9Writer{
    0x5E1A7C33, 0x3B44, 0x4D1E, {0x9A, 0x6B, 0x21, 0xC0, 0xF3, 0xD8, 0xE7, 0x01}};

// The module's description.
inline constexpr const char* kModuleDescription = "Wma9 support module";

// GetAttribute of a name the file does not carry.
inline constexpr com::HRESULT ASF_E_NOTFOUND = com::kHr(0xC00D07F0);
// Read at the end of the data (0 bytes) when part of the audio could not be delivered because
// the file is cut short of what its header declares or its data cannot be read past some point.
// A success code: what came before is whole and in order.
inline constexpr com::HRESULT WMA_S_ENDEDSHORT = 0x00045301;
// Read at the end of the data (0 bytes) when the stream broke off (the file could no longer be
// read or the decoder failed for good): what came before is whole, the rest is missing; and
// when the decoder refused packets of a whole file (damaged, or of a kind it does not
// implement; they were skipped): the audio delivered has gaps.
inline constexpr com::HRESULT WMA_E_BROKENSTREAM = com::kHr(0x80045302);
// Open of a file whose content is protected (DRM): no usage rights are ever requested.
inline constexpr com::HRESULT WMA_E_PROTECTED = com::kHr(0x80045303);

}  // namespace velmo::wma
