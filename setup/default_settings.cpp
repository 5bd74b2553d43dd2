/*
 * Writes the installed defaults into the per-user converter key in a fixed order: one number, the
 * empty target-folder text, then the remaining numbers. Entries marked as sliders are skipped when
 * SliderPositions::Leave is passed. Every write is attempted even after one fails, and the result
 * is false if any fails.
 */
#include "setup/default_settings.h"

#include <cstdint>

#include "common/settings_keys.h"
#include "platform/registry.h"

namespace velmo::setup {
namespace {

struct NumberDefault {
  const char* name;
  uint32_t value;
  bool slider;  // a remembered slider position, left out by the options program
};

// In the order the values are written.
constexpr NumberDefault kNumbersBeforeText[] = {{settings::kTargetDirOn, 0, false}};
constexpr NumberDefault kNumbersAfterText[] = {
    {settings::kKeepSourceOn, 1, false}, {settings::kOpenFolderOn, 0, false},
    {settings::kLimitCPUOn, 0, false},   {settings::kLimitCPU, 3, false},
    {settings::kBeepOn, 1, false},       {settings::kTwkMP3, 8, true},
    {settings::kTwkWMA, 15, true},       {settings::kTwkOGG, 1, true},
    {settings::kForceLameCBR, 0, false}, {settings::kShutdownWhenDone, 0, false},
};

// The write is called before `&& ok` so that an earlier failure never short-circuits the later
// writes.
bool WriteNumbers(reg::Key& key, const auto& defaults, SliderPositions sliders) {
  bool ok = true;
  for (const NumberDefault& d : defaults) {
    if (d.slider && sliders == SliderPositions::Leave) continue;
    ok = key.WriteNumber(d.name, d.value) && ok;
  }
  return ok;
}

}  // namespace

bool ApplyDefaultSettings(SliderPositions sliders) {
  auto key = reg::Key::Create(reg::Hive::CurrentUser, settings::kConverterKey);
  // When the key cannot be created, nothing is written.
  if (!key) return false;
  bool ok = WriteNumbers(*key, kNumbersBeforeText, sliders);
  ok = key->WriteText(settings::kTargetDir, "") && ok;
  ok = WriteNumbers(*key, kNumbersAfterText, sliders) && ok;
  return ok;
}

}  // namespace velmo::setup
