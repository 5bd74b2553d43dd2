// Asks systemd-logind on the system bus to turn the computer off: CanPowerOff first, and
// PowerOff (interactive, so that the desktop may ask for authorisation) only when it answers
// "yes" or "challenge".
//
// DBUS_SYSTEM_BUS_ADDRESS, when set, names the bus to use (tests point it at a private bus with
// a fake logind). In the isolated test environment (VELMO_POWEROFF_LOG set) without such an
// address the request is only recorded in that file: no test ever reaches the real logind.
#pragma once

#include <QString>

namespace velmo::shutdown {

enum class PowerOffResult {
  Requested,  // logind accepted the PowerOff call
  Recorded,   // test environment without a private bus: written to VELMO_POWEROFF_LOG
  NotAllowed, // CanPowerOff answered something other than "yes" or "challenge"
  NoBus,      // the system bus cannot be reached
  Failed,     // a call failed or timed out
};

struct PowerOffOutcome {
  PowerOffResult result = PowerOffResult::Failed;
  QString detail;  // logind's answer or the D-Bus error, for the log
};

PowerOffOutcome RequestPowerOff();

}  // namespace velmo::shutdown
