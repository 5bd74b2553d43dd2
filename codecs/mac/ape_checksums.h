// The checksums of the APE file layout: CRC-32 (the IEEE polynomial, as zlib computes it) of
// each frame's PCM, and MD5 of the coded data, header and seek table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo::mac {

// Continues a CRC-32 over more bytes; start with 0.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t bytes);

}  // namespace velmo::mac
