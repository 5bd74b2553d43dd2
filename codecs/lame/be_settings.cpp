/*
 * Translates the fixed LAME-style configuration record into calls on a libmp3lame instance.
 * ApplyBeConfig checks the record and sets channels, rates, mode and header flags. It then lets
 * ApplyPreset apply the preset number. Finally the record's VBR, average or constant bit-rate
 * fields override what the preset chose. ApplyPreset reports through rateFromPreset whether the
 * preset fixed the rate control, so that a bare bit rate does not undo it.
 */
#include "codecs/lame/be_settings.h"

#include <algorithm>

namespace velmo::codecs {
namespace {

enum class RateControl { Keep, Vbr };

// Turns VBR off explicitly, since a preset applied earlier may have switched it on.
void SetCbr(lame_global_flags* lame, int kbps) {
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, kbps);
}

// Rates outside 8..320 kbps are pulled into range: 400 becomes 320 and 4 becomes 8.
void SetAbr(lame_global_flags* lame, int kbps) {
  // libmp3lame's average-bit-rate preset for that rate, as "--preset <kbps>" does.
  lame_set_preset(lame, std::clamp(kbps, 8, 320));
}

// Named broadcast-style presets: a fixed bit rate, and mono for the speech grades.
struct NamedPreset {
  int number;
  int kbps;
  bool mono;
  int outRate;  // 0: keep
};
// Searched by number only after the switch in ApplyPreset finds no match. For example,
// kBePresetPhone gives 16 kbps constant bit rate, mono output and 8000 Hz, unless the record names
// its own output rate.
constexpr NamedPreset kNamedPresets[] = {
    {kBePresetPhone, 16, true, 8000},   {kBePresetSw, 24, true, 11025},
    {kBePresetAm, 40, true, 16000},     {kBePresetFm, 112, false, 32000},
    {kBePresetVoice, 56, true, 0},      {kBePresetRadio, 112, false, 0},
    {kBePresetTape, 112, false, 0},     {kBePresetHifi, 160, false, 0},
    {kBePresetCd, 192, false, 0},       {kBePresetStudio, 256, false, 0},
};

// Applies the preset number. `rateFromPreset` tells whether the preset chose the rate
// control itself (the record's bit rate then does not turn it into constant bit rate).
bool ApplyPreset(const VlmBeConfig& c, lame_global_flags* lame, bool& rateFromPreset) {
  rateFromPreset = true;
  switch (c.preset) {
    case kBePresetNone:
    // These grades leave rateFromPreset false, so a non-zero record bit rate still turns into
    // constant bit rate in ApplyBeConfig.
    case kBePresetNormalQuality: rateFromPreset = false; return true;
    case kBePresetLowQuality: lame_set_quality(lame, 7); rateFromPreset = false; return true;
    case kBePresetHighQuality: lame_set_quality(lame, 2); rateFromPreset = false; return true;
    case kBePresetVeryHighQuality: lame_set_quality(lame, 0); rateFromPreset = false; return true;
    case kBePresetVoiceQuality:
      SetAbr(lame, 56);
      lame_set_mode(lame, MONO);
      return true;
    case kBePresetR3mix: lame_set_preset(lame, R3MIX); return true;
    case kBePresetStandard: lame_set_preset(lame, STANDARD); return true;
    case kBePresetFastStandard: lame_set_preset(lame, STANDARD_FAST); return true;
    case kBePresetExtreme: lame_set_preset(lame, EXTREME); return true;
    case kBePresetFastExtreme: lame_set_preset(lame, EXTREME_FAST); return true;
    case kBePresetInsane: lame_set_preset(lame, INSANE); return true;
    case kBePresetMedium: lame_set_preset(lame, MEDIUM); return true;
    case kBePresetFastMedium: lame_set_preset(lame, MEDIUM_FAST); return true;
    case kBePresetAbr: {
      // The average rate comes from vbrAbrBps in bits per second (128000 gives 128), falling back
      // to the bitrate field in kbps; with neither, the record is refused.
      int kbps = static_cast<int>(c.vbrAbrBps / 1000);
      if (kbps == 0) kbps = static_cast<int>(c.bitrate);
      if (kbps <= 0) return false;
      SetAbr(lame, kbps);
      return true;
    }
    case kBePresetCbr:
      // A CBR preset without a bit rate is refused rather than left to the library default.
      if (c.bitrate == 0) return false;
      SetCbr(lame, static_cast<int>(c.bitrate));
      return true;
    default:
      break;
  }
  for (const NamedPreset& p : kNamedPresets) {
    if (p.number != c.preset) continue;
    SetCbr(lame, p.kbps);
    if (p.mono) lame_set_mode(lame, MONO);
    // A non-zero reSampleRate in the record wins over the preset's output rate; ApplyBeConfig has
    // already set it.
    if (p.outRate != 0 && c.reSampleRate == 0) lame_set_out_samplerate(lame, p.outRate);
    return true;
  }
  // An unknown preset number, such as 15 or 1500, makes ApplyBeConfig refuse the record.
  return false;
}

}  // namespace

int InputChannels(const VlmBeConfig& config) { return config.mode == kBeModeMono ? 1 : 2; }

uint32_t ApplyBeConfig(const VlmBeConfig& c, lame_global_flags* lame) {
  if (c.configKind != kBeConfigLame) return kBeErrInvalidFormat;
  // Mode must be one of the four kBeMode values, 0..3, because it indexes kModes below.
  if (c.sampleRate == 0 || c.sampleRate > 192000 || c.mode < kBeModeStereo ||
      c.mode > kBeModeMono)
    return kBeErrInvalidFormatParameters;

  lame_set_num_channels(lame, InputChannels(c));
  lame_set_in_samplerate(lame, static_cast<int>(c.sampleRate));
  if (c.reSampleRate != 0) lame_set_out_samplerate(lame, static_cast<int>(c.reSampleRate));
  // Dual channel is encoded as plain stereo. A mono preset applied later still switches the output
  // to mono, while the input stays two-channel.
  static constexpr MPEG_mode kModes[] = {STEREO, JOINT_STEREO, STEREO, MONO};
  lame_set_mode(lame, kModes[c.mode]);
  lame_set_copyright(lame, c.copyrightBit != 0);
  lame_set_original(lame, c.originalBit != 0);
  lame_set_error_protection(lame, c.crc != 0);
  lame_set_extension(lame, c.privateBit != 0);
  // Emphasis is limited to 3, the largest value its two-bit header field holds; being unsigned, it
  // cannot go below 0.
  lame_set_emphasis(lame, static_cast<int>(std::min<uint32_t>(c.emphasis, 3)));
  lame_set_bWriteVbrTag(lame, c.writeVbrHeader != 0);

  bool rateFromPreset = false;
  if (!ApplyPreset(c, lame, rateFromPreset)) return kBeErrInvalidFormatParameters;

  // Explicit fields of the record refine the preset. An average bit rate the preset has
  // already set up is not applied again: each application scales the input once more.
  if (c.enableVbr != 0) {
    // With VBR enabled, bitrate and maxBitrate become the VBR floor and ceiling instead of a
    // constant rate, and any preset's rate control is replaced.
    lame_set_VBR(lame, vbr_mtrh);
    lame_set_VBR_quality(lame, static_cast<float>(std::clamp(c.vbrQuality, 0, 9)));
    if (c.bitrate != 0) lame_set_VBR_min_bitrate_kbps(lame, static_cast<int>(c.bitrate));
    if (c.maxBitrate != 0) lame_set_VBR_max_bitrate_kbps(lame, static_cast<int>(c.maxBitrate));
  } else if (c.vbrAbrBps != 0 && c.preset != kBePresetCbr && c.preset != kBePresetAbr) {
    // Reached only for presets other than CBR and ABR, whose rate ApplyPreset already took from
    // the record.
    SetAbr(lame, static_cast<int>(c.vbrAbrBps / 1000));
  } else if (c.bitrate != 0 && !rateFromPreset) {
    // Only when the preset left rate control open. For example, kBePresetHighQuality with bitrate
    // 192 gives 192 kbps constant bit rate, while kBePresetStandard keeps its own VBR.
    SetCbr(lame, static_cast<int>(c.bitrate));
  }
  return kBeErrSuccessful;
}

}  // namespace velmo::codecs
