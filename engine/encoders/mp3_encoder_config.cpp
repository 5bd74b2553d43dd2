#include "engine/encoders/mp3_encoder_config.h"

#include <cstring>

namespace velmo::engine {

VlmBeConfig BuildLameConfig(const PcmFormat& format, uint32_t q, bool forceLameCbr) {
  VlmBeConfig c;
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
  if ((q <= 2 || q >= 80000) && stereo && highRate) {
    if (q == 0) {
      c.preset = kBePresetAbr;
      c.vbrAbrBps = 80000;
      c.writeVbrHeader = 1;
    } else if (q == 1) {
      c.preset = kBePresetMedium;
      c.writeVbrHeader = 1;
    } else if (q == 2) {
      c.preset = kBePresetExtreme;
      c.writeVbrHeader = 1;
    } else {
      if (forceLameCbr) {
        c.preset = kBePresetCbr;
        c.bitrate = q / 1000;
      } else {
        c.preset = kBePresetAbr;
        c.writeVbrHeader = 1;
      }
      c.vbrAbrBps = q;
    }
    return c;
  }

  if (!stereo) {
    c.mode = kBeModeMono;
  } else {
    c.mode = (q == 2 || q > 128000) ? kBeModeStereo : kBeModeJointStereo;
  }
  uint32_t averageKbps = 0;
  c.writeVbrHeader = 1;
  if (q == 0) {
    c.preset = kBePresetLowQuality;
    c.bitrate = 56;
    c.maxBitrate = 128;
    c.enableVbr = 1;
    c.vbrQuality = 8;
  } else if (q == 1) {
    c.preset = kBePresetHighQuality;
    c.bitrate = 96;
    c.maxBitrate = 192;
    c.enableVbr = 1;
    c.vbrQuality = 5;
  } else if (q == 2) {
    c.preset = kBePresetStudio;
    c.bitrate = 128;
    c.maxBitrate = 320;
    c.enableVbr = 1;
    c.vbrQuality = 1;
  } else {
    const uint32_t k = q / 1000;
    c.bitrate = k;
    if (k >= 128) {
      c.preset = kBePresetHighQuality;
      averageKbps = k;
    }
  }
  if (!highRate) {
    c.bitrate >>= 1;
    c.maxBitrate >>= 1;
    averageKbps >>= 1;
  }
  c.vbrAbrBps = averageKbps * 1000;
  return c;
}

std::vector<GogoSetting> BuildGogoSettings(const PcmFormat& format, uint32_t q,
                                           const GogoInputRecord* input) {
  const UPARAM rate = format.samplesPerSec;
  const bool highRate = format.samplesPerSec >= 32000;
  std::vector<GogoSetting> s;
  s.push_back({MC_INPUTFILE, MC_INPDEV_USERFUNC, reinterpret_cast<UPARAM>(input)});
  s.push_back({MC_INPFREQ, rate, 0});
  s.push_back({MC_OUTFREQ, rate, 0});
  UPARAM mode = MC_MODE_JOINT;
  if (format.channels == 1) {
    mode = MC_MODE_MONO;
  } else if (q == 2 || q > 128000) {
    mode = MC_MODE_STEREO;
  }
  s.push_back({MC_ENCODEMODE, mode, 0});
  if (q == 0) {
    s.push_back({MC_VBR, 8, 0});
    s.push_back(highRate ? GogoSetting{MC_VBRBITRATE, 56, 128} : GogoSetting{MC_VBRBITRATE, 32, 64});
    s.push_back({MC_ENCODEQUALITY, 8, 0});
  } else if (q == 1) {
    s.push_back({MC_VBR, 5, 0});
    s.push_back(highRate ? GogoSetting{MC_VBRBITRATE, 96, 192} : GogoSetting{MC_VBRBITRATE, 48, 96});
    s.push_back({MC_ENCODEQUALITY, 5, 0});
  } else if (q == 2) {
    s.push_back({MC_VBR, 0, 0});
    s.push_back(highRate ? GogoSetting{MC_VBRBITRATE, 128, 320} : GogoSetting{MC_VBRBITRATE, 64, 160});
    s.push_back({MC_ENCODEQUALITY, 2, 0});
  } else {
    s.push_back({MC_BITRATE, highRate ? q / 1000 : q / 2000, 0});
    if (q < 128000) {
      s.push_back({MC_ENCODEQUALITY, 5, 0});
    } else {
      if (q != 320000) s.push_back({MC_LOWPASS, 0, 0});
      s.push_back({MC_ENCODEQUALITY, 2, 0});
    }
  }
  return s;
}

}  // namespace velmo::engine
