/*
 * Turns a source format and a quality number into library settings. The number becomes a
 * QualityValue, which is either a preset code that indexes kPresets or a custom rate.
 * BuildLameConfig uses LAME's own presets for stereo at 32 kHz and above. Otherwise it sets the
 * mode, bit rates and VBR values itself, halving them below 32 kHz. BuildGogoSettings emits an
 * ordered list of configure items: input, rates and mode first, then the rate and quality items.
 */
#include "engine/encoders/mp3_encoder_config.h"

#include <cstring>

namespace velmo::engine {
namespace {

// What the low, normal and high presets mean to the two MP3 libraries, by preset code.
struct Mp3Preset {
  // LAME, stereo at 32 kHz and above: one of its own presets (low: an 80 kbit/s average).
  uint32_t lamePreset;
  uint32_t lameAverageBps;
  // LAME otherwise: a variable bit rate between two rates (halved below 32 kHz).
  uint32_t lameVbrPreset;
  uint32_t lameMinKbps;
  uint32_t lameMaxKbps;
  uint32_t lameVbrQuality;
  // GOGO: variable bit rate setting, rate range at 32 kHz and above and below, quality.
  UPARAM gogoVbr;
  GogoSetting gogoRatesHigh;
  GogoSetting gogoRatesLow;
  UPARAM gogoQuality;
};

// Both builders index this table with PresetCode() and no range check, so the row order must match
// the preset codes.
constexpr Mp3Preset kPresets[] = {
    // low
    {kBePresetAbr, 80000, kBePresetLowQuality, 56, 128, 8,
     8, {MC_VBRBITRATE, 56, 128}, {MC_VBRBITRATE, 32, 64}, 8},
    // normal
    {kBePresetMedium, 0, kBePresetHighQuality, 96, 192, 5,
     5, {MC_VBRBITRATE, 96, 192}, {MC_VBRBITRATE, 48, 96}, 5},
    // high
    {kBePresetExtreme, 0, kBePresetStudio, 128, 320, 1,
     0, {MC_VBRBITRATE, 128, 320}, {MC_VBRBITRATE, 64, 160}, 2},
};

// A custom bit rate above 128 kbit/s, or the high preset, is coded as plain stereo.
bool WantsPlainStereo(QualityValue q) {
  return q == QualityValue::Preset(kQualityHigh) || (!q.IsPreset() && q.BitsPerSecond() > 128000);
}

}  // namespace

VlmBeConfig BuildLameConfig(const PcmFormat& format, uint32_t quality, bool forceLameCbr) {
  const QualityValue q = QualityValue::FromEncoderNumber(quality);
  VlmBeConfig c;
  // Zeroing first leaves every field that is not set below at 0, such as maxBitrate in the custom
  // cases.
  std::memset(&c, 0, sizeof c);
  c.configKind = kBeConfigLame;
  c.structVersion = 1;
  c.structSize = sizeof c;
  c.sampleRate = format.samplesPerSec;
  c.reSampleRate = 0;
  c.mode = kBeModeStereo;
  c.mpegVersion = 1;
  c.originalBit = 1;

  const bool stereo = format.channels != 1;
  const bool highRate = format.samplesPerSec >= 32000;
  // For example, stereo at 44100 Hz with a custom 96000 bit/s takes this branch as an average-rate
  // preset. The same rate at 22050 Hz, or in mono, falls through to the explicit settings.
  if ((q.IsPreset() || q.BitsPerSecond() >= 80000) && stereo && highRate) {
    c.writeVbrHeader = 1;
    if (q.IsPreset()) {
      const Mp3Preset& preset = kPresets[q.PresetCode()];
      c.preset = preset.lamePreset;
      c.vbrAbrBps = preset.lameAverageBps;
    } else {
      if (forceLameCbr) {
        c.preset = kBePresetCbr;
        // The CBR bit rate takes CustomValue(), while vbrAbrBps below still takes BitsPerSecond().
        c.bitrate = q.CustomValue();
        c.writeVbrHeader = 0;
      } else {
        c.preset = kBePresetAbr;
      }
      c.vbrAbrBps = q.BitsPerSecond();
    }
    return c;
  }

  if (!stereo) {
    c.mode = kBeModeMono;
  } else {
    c.mode = WantsPlainStereo(q) ? kBeModeStereo : kBeModeJointStereo;
  }
  uint32_t averageKbps = 0;
  c.writeVbrHeader = 1;
  if (q.IsPreset()) {
    const Mp3Preset& preset = kPresets[q.PresetCode()];
    c.preset = preset.lameVbrPreset;
    c.bitrate = preset.lameMinKbps;
    c.maxBitrate = preset.lameMaxKbps;
    c.enableVbr = 1;
    c.vbrQuality = preset.lameVbrQuality;
  } else {
    const uint32_t k = q.CustomValue();
    c.bitrate = k;
    // Below 128 the preset and averageKbps stay 0, so vbrAbrBps ends as 0.
    if (k >= 128) {
      c.preset = kBePresetHighQuality;
      averageKbps = k;
    }
  }
  // The normal preset at 22050 Hz gives bitrate 48 and maxBitrate 96. A custom value of 160 gives
  // bitrate 80 and vbrAbrBps 80000.
  if (!highRate) {
    c.bitrate >>= 1;
    c.maxBitrate >>= 1;
    averageKbps >>= 1;
  }
  c.vbrAbrBps = averageKbps * 1000;
  return c;
}

std::vector<GogoSetting> BuildGogoSettings(const PcmFormat& format, uint32_t quality,
                                           const GogoInputRecord* input) {
  const QualityValue q = QualityValue::FromEncoderNumber(quality);
  const UPARAM rate = format.samplesPerSec;
  const bool highRate = format.samplesPerSec >= 32000;
  std::vector<GogoSetting> s;
  // The input item comes first and carries the record's address as an integer; the record's
  // callback is how the library gets the PCM.
  s.push_back({MC_INPUTFILE, MC_INPDEV_USERFUNC, reinterpret_cast<UPARAM>(input)});
  s.push_back({MC_INPFREQ, rate, 0});
  s.push_back({MC_OUTFREQ, rate, 0});
  UPARAM mode = MC_MODE_JOINT;
  if (format.channels == 1) {
    mode = MC_MODE_MONO;
  } else if (WantsPlainStereo(q)) {
    mode = MC_MODE_STEREO;
  }
  s.push_back({MC_ENCODEMODE, mode, 0});
  if (q.IsPreset()) {
    const Mp3Preset& preset = kPresets[q.PresetCode()];
    s.push_back({MC_VBR, preset.gogoVbr, 0});
    s.push_back(highRate ? preset.gogoRatesHigh : preset.gogoRatesLow);
    s.push_back({MC_ENCODEQUALITY, preset.gogoQuality, 0});
  } else {
    const uint32_t bps = q.BitsPerSecond();
    // Below 32 kHz the rate is halved: 128000 bit/s at 22050 Hz is sent as 64.
    s.push_back({MC_BITRATE, highRate ? bps / 1000 : bps / 2000, 0});
    if (bps < 128000) {
      s.push_back({MC_ENCODEQUALITY, 5, 0});
    } else {
      // The lowpass item with 0 is sent from 128000 up to, but not including, 320000 bit/s; at
      // exactly 320000 it is left out.
      if (bps != 320000) s.push_back({MC_LOWPASS, 0, 0});
      s.push_back({MC_ENCODEQUALITY, 2, 0});
    }
  }
  return s;
}

}  // namespace velmo::engine
