#include "wma/wma_profile.h"

#include <array>
#include <cmath>
#include <optional>

namespace velmo::wma {
namespace {

// Preset bit rates by sample rate: {mono, stereo} for presets 0, 1 and 2; 0 = none.
struct PresetRow {
  uint32_t rate;
  std::array<std::array<uint32_t, 2>, 3> bitrates;
};
constexpr std::array<PresetRow, 7> kPresets{{
    {8000, {{{5000, 12000}, {6000, 12000}, {8000, 12000}}}},
    {11025, {{{8000, 12000}, {10000, 12000}, {10000, 12000}}}},
    {16000, {{{10000, 16000}, {12000, 20000}, {16000, 20000}}}},
    {22050, {{{16000, 20000}, {20000, 22000}, {20000, 32000}}}},
    {32000, {{{20000, 32000}, {32000, 44000}, {32000, 64000}}}},
    {44100, {{{32000, 64000}, {32000, 96000}, {32000, 160000}}}},
    {48000, {{{0, 128000}, {0, 160000}, {0, 192000}}}},
}};

// Calls visit(format, header) for each format of the kind asked for (quality-based or
// constant bit rate) that the search may consider: a wave format of the WMA codec with the
// requested layout, in codec and format order.
template <class Visit>
void ForEachCandidate(CodecCatalog& catalog, bool vbr, uint16_t channels, uint32_t sampleRate, Visit&& visit) {
  for (uint32_t codec = 0; codec < catalog.CodecCount(); ++codec) {
    catalog.SetVbrEnabled(codec, vbr);
    const uint32_t count = catalog.FormatCount(codec);
    for (uint32_t index = 0; index < count; ++index) {
      const MediaFormat* format = catalog.Format(codec, index);
      if (format == nullptr || !format->isWaveFormat) continue;
      const auto header = format->Header();
      if (!header || header->formatTag != kWaveFormatWma2) continue;
      if (header->channels != channels || header->samplesPerSec != sampleRate) continue;
      visit(*format, *header);
    }
  }
}

WmaStreamConfig NewAudioStream(const MediaFormat& media) {
  WmaStreamConfig stream;
  stream.streamNumber = 1;
  stream.streamName = u"Audio Stream";
  stream.connectionName = u"Audio";
  stream.media = media;
  return stream;
}

// A constant-bit-rate profile holding `winner`, or NS_E_NO_CODEC_FORMAT when there is none.
ProfileResult CbrProfileOf(const MediaFormat* winner, uint32_t version) {
  ProfileResult result;
  result.profile.version = version;
  result.profile.name = u"Custom profile";
  if (winner == nullptr) {
    result.status = NS_E_NO_CODEC_FORMAT;
    return result;
  }
  WmaStreamConfig stream = NewAudioStream(*winner);
  stream.bitrate = winner->Header()->avgBytesPerSec * 8u;
  stream.sampleSize = winner->Header()->blockAlign;
  result.profile.streams.push_back(std::move(stream));
  return result;
}

}  // namespace

uint32_t PresetBitrate(uint32_t preset, uint32_t sampleRate, uint32_t channels) {
  if (preset > 2 || channels < 1 || channels > 2) return 0;
  for (const PresetRow& row : kPresets) {
    if (row.rate == sampleRate) return row.bitrates[preset][channels - 1];
  }
  return 0;
}

ProfileResult BuildCbrProfile(CodecCatalog& catalog, uint32_t bitrate, uint16_t channels, uint32_t sampleRate,
                              uint32_t version) {
  const MediaFormat* winner = nullptr;
  uint16_t winnerAlign = 0;
  ForEachCandidate(catalog, false, channels, sampleRate, [&](const MediaFormat& format, const engine::PcmFormat& h) {
    // Signed 32-bit difference, as the bit rates wrap.
    const auto difference = static_cast<int32_t>(h.avgBytesPerSec * 8u - bitrate);
    if (difference <= -250 || difference >= 250) return;
    if (winner == nullptr || h.blockAlign >= winnerAlign) {
      winner = &format;
      winnerAlign = h.blockAlign;
    }
  });
  return CbrProfileOf(winner, version);
}

ProfileResult BuildPresetProfile(CodecCatalog& catalog, uint32_t preset, uint16_t channels, uint32_t sampleRate,
                                 uint32_t version) {
  const uint32_t bitrate = PresetBitrate(preset, sampleRate, channels);
  ProfileResult found = BuildCbrProfile(catalog, bitrate, channels, sampleRate, version);
  if (found.status != NS_E_NO_CODEC_FORMAT || bitrate == 0) return found;
  // The lowest bit rate of the layout; on equal bit rates the larger block alignment.
  const MediaFormat* lowest = nullptr;
  ForEachCandidate(catalog, false, channels, sampleRate, [&](const MediaFormat& format, const engine::PcmFormat& h) {
    if (lowest == nullptr) {
      lowest = &format;
      return;
    }
    const engine::PcmFormat best = *lowest->Header();
    if (h.avgBytesPerSec < best.avgBytesPerSec ||
        (h.avgBytesPerSec == best.avgBytesPerSec && h.blockAlign > best.blockAlign)) {
      lowest = &format;
    }
  });
  return CbrProfileOf(lowest, version);
}

ProfileResult BuildVbrProfile(CodecCatalog& catalog, float quality, uint16_t channels, uint32_t sampleRate) {
  ProfileResult result;
  result.profile.version = kProfileVersion9;
  result.profile.name = u"Custom profile";
  const MediaFormat* winner = nullptr;
  int bestDistance = 200;
  ForEachCandidate(catalog, true, channels, sampleRate, [&](const MediaFormat& format, const engine::PcmFormat& h) {
    const auto level = static_cast<float>(h.avgBytesPerSec & 0xFF);
    const float difference = level - quality * 100.0f;
    // A quality far outside 0..1 (or not a number) cannot be truncated to an int.
    if (!std::isfinite(difference) || std::fabs(difference) > 1e6f) return;
    int distance = static_cast<int>(difference);  // truncated toward zero
    if (distance < 0) distance += 100;
    if (distance < bestDistance) {
      bestDistance = distance;
      winner = &format;
    }
  });
  if (winner == nullptr) {
    result.status = NS_E_NO_CODEC_FORMAT;
    return result;
  }
  result.profile.streams.push_back(NewAudioStream(*winner));
  return result;
}

}  // namespace velmo::wma
