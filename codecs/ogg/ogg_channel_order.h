// Vorbis and wave files order the channels of 3 to 8 channel layouts differently (Vorbis puts
// the centre between the front pair and the LFE last). The table gives, for each Vorbis channel,
// the wave channel it carries; layouts outside 3..8 channels keep their order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmo::ogg {

// Empty for layouts whose order is the same in both.
inline std::span<const uint8_t> WaveChannelOfVorbisChannel(unsigned channels) {
  static constexpr std::array<uint8_t, 3> k3{0, 2, 1};
  static constexpr std::array<uint8_t, 5> k5{0, 2, 1, 3, 4};
  static constexpr std::array<uint8_t, 6> k6{0, 2, 1, 4, 5, 3};
  static constexpr std::array<uint8_t, 7> k7{0, 2, 1, 5, 6, 4, 3};
  static constexpr std::array<uint8_t, 8> k8{0, 2, 1, 6, 7, 4, 5, 3};
  switch (channels) {
    case 3: return k3;
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    case 8: return k8;
    default: return {};
  }
}

}  // namespace velmo::ogg
