/*
 * Runs the shutdown program. It consumes the one-shot ShutdownWhenDone setting and, only if that
 * was set, shows the countdown window with PowerOff as its callback and returns the window's exit
 * code. PowerOff reports each failed outcome as one line on standard error.
 */
#include "shutdown/shutdown_program.h"

#include <cstdio>

#include "common/settings_keys.h"
#include "platform/registry.h"
#include "shutdown/power_off.h"

namespace velmo::shutdown {

bool TakeShutdownRequest() {
  auto key = reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey, reg::Access::ReadWrite);
  if (!key) return false;
  uint32_t value = 0;
  // A missing key, an unreadable value or 0 means no request. A set value is cleared before any
  // window appears, so a later cancel or crash does not bring the countdown back.
  if (!key->ReadNumber(settings::kShutdownWhenDone, value) || value == 0) return false;
  key->WriteNumber(settings::kShutdownWhenDone, 0);
  return true;
}

namespace {
void PowerOff() {
  const PowerOffOutcome outcome = RequestPowerOff();
  switch (outcome.result) {
    case PowerOffResult::Requested:
    case PowerOffResult::Recorded:
      return;
    case PowerOffResult::NotAllowed:
      std::fprintf(stderr, "VelmoShutdown: the system does not allow a power-off (%s)\n",
                   qPrintable(outcome.detail));
      return;
    case PowerOffResult::NoBus:
      std::fprintf(stderr, "VelmoShutdown: the system bus cannot be reached (%s)\n",
                   qPrintable(outcome.detail));
      return;
    case PowerOffResult::Failed:
      std::fprintf(stderr, "VelmoShutdown: the power-off request failed (%s)\n",
                   qPrintable(outcome.detail));
      return;
  }
}
}  // namespace

int RunShutdownProgram(int tickMs) {
  if (!TakeShutdownRequest()) return kExitOptionOff;
  CountdownWindow window(&PowerOff, tickMs);
  window.show();
  return window.exec();
}

}  // namespace velmo::shutdown
