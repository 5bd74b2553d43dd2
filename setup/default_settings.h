// The installed defaults of the per-user settings: what the setup and options programs write
// when they find the user's key missing. The key is created (never removed); the values are
// written into it. The setup program writes all twelve; the options program leaves out the
// three remembered slider positions.
#pragma once

namespace velmo::setup {

enum class SliderPositions { Include, Leave };

// Creates the per-user settings key and writes the default values into it. False when the hive
// cannot be written (or its file cannot be understood, in which case it is left as it is).
bool ApplyDefaultSettings(SliderPositions sliders);

}  // namespace velmo::setup
