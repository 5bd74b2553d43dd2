// Termination signals cancel a batch the way the window's Cancel does. While a StopOnSignals
// lives, SIGINT, SIGTERM and SIGHUP set StopRequested and clear ShutdownPending: the running
// file's partial target is removed, no source is deleted, the batch stops. The signal's former
// disposition is back at once, so a second signal of that kind acts as before (by default it
// ends the program). A signal the process ignores (SIGHUP under nohup) stays ignored.
#pragma once

namespace velmo::engine {

class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();  // puts back the dispositions it replaced
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

}  // namespace velmo::engine
