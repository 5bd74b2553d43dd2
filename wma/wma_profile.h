// The output profile of the WMA writer and how it is built: a constant-bit-rate profile picks
// the codec format nearest a bit rate, a quality-based one the format nearest a quality, both
// from a codec catalog; and the preset bit rates by sample rate and channel count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "wma/wma_codec_catalog.h"
#include "wma/wma_media_format.h"
#include "wma/wma_writer_status.h"

namespace velmo::wma {

inline constexpr uint32_t kProfileVersion9 = 0x90000;
inline constexpr uint32_t kProfileVersion7 = 0x70000;

struct WmaStreamConfig {
  uint16_t streamNumber = 0;
  std::u16string streamName;
  std::u16string connectionName;
  uint32_t bitrate = 0;     // set for constant-bit-rate streams only
  uint32_t sampleSize = 0;  // the format's block alignment (constant bit rate)
  MediaFormat media;
};

struct WmaProfile {
  uint32_t version = 0;
  std::u16string name;
  std::vector<WmaStreamConfig> streams;
};

// The preset bit rate (bits per second) of preset 0, 1 or 2 for a sample rate and channel
// count; 0 for a combination without an entry (which no codec format matches).
uint32_t PresetBitrate(uint32_t preset, uint32_t sampleRate, uint32_t channels);

struct ProfileResult {
  com::HRESULT status = com::S_OK;
  WmaProfile profile;
};

// A constant-bit-rate profile of `version`: the format of tag 0x161 with the requested
// channels and rate whose bit rate lies within 249 bit/s of `bitrate`, the largest block
// alignment winning (the later one on equal alignment). NS_E_NO_CODEC_FORMAT when none fits.
ProfileResult BuildCbrProfile(CodecCatalog& catalog, uint32_t bitrate, uint16_t channels, uint32_t sampleRate,
                              uint32_t version);

// A constant-bit-rate profile of `version` for preset 0, 1 or 2: the format the preset's bit
// rate finds. The preset tables ask for less than the encoder can produce at the low sample
// rates, so when none fits, the format of the requested layout with the lowest bit rate is
// taken (the nearest the encoder can produce). NS_E_NO_CODEC_FORMAT when the preset has no
// bit rate for the layout or no format has the layout.
ProfileResult BuildPresetProfile(CodecCatalog& catalog, uint32_t preset, uint16_t channels, uint32_t sampleRate,
                                 uint32_t version);

// A quality-based version 9 profile: the format of tag 0x161 with the requested channels and
// rate whose quality level is nearest at or above `quality` (0.0 to 1.0); one below counts
// only as the request's distance below it subtracted from 100.
ProfileResult BuildVbrProfile(CodecCatalog& catalog, float quality, uint16_t channels, uint32_t sampleRate);

}  // namespace velmo::wma
