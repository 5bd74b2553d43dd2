// The quality an encoder is configured with: one of the presets (low, normal, high) or a
// custom value from the target's table (kbit/s or a compression level). Encoders receive it
// as one number, the preset code itself or the custom value times 1000, so a custom bit rate
// arrives in bits per second; this type is that number with names for both readings. Each
// encoder reads it next to its own code (what a preset or a custom value means to it).
#pragma once

#include <cstdint>

#include "common/format_code.h"

namespace velmo::engine {

class QualityValue {
 public:
  // A preset: kQualityLow, kQualityNormal or kQualityHigh.
  static constexpr QualityValue Preset(uint32_t code) { return QualityValue(code); }
  // A custom value (kbit/s or level, as the format's table lists it).
  static constexpr QualityValue Custom(uint32_t value) { return QualityValue(value * 1000u); }
  // The converter's choice: a quality code, and the custom value used with kQualityCustom.
  static constexpr QualityValue FromChoice(uint32_t qualityCode, uint32_t customValue) {
    return qualityCode == kQualityCustom ? Custom(customValue) : Preset(qualityCode);
  }
  // The number an encoder received.
  static constexpr QualityValue FromEncoderNumber(uint32_t number) { return QualityValue(number); }

  // The one number handed to CEncoder::DoSetFormat.
  constexpr uint32_t EncoderNumber() const { return number_; }

  constexpr bool IsPreset() const { return number_ <= kQualityHigh; }
  // The preset code; meaningful when IsPreset().
  constexpr uint32_t PresetCode() const { return number_; }
  // The custom value (the number divided by 1000, rounded down); meaningful when !IsPreset().
  constexpr uint32_t CustomValue() const { return number_ / 1000u; }
  // A custom bit rate in bits per second (the number itself).
  constexpr uint32_t BitsPerSecond() const { return number_; }

  constexpr bool operator==(const QualityValue&) const = default;

 private:
  constexpr explicit QualityValue(uint32_t number) : number_(number) {}
  uint32_t number_;
};

}  // namespace velmo::engine
