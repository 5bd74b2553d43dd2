// The processor-use limiter: lets the job thread run only a share of every period by
// suspending and resuming it, or, at level "Auto", drops it to idle scheduling. Its
// suspensions add up with the user's pause, so neither undoes the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/suspendable_thread.h"

namespace velmo::engine {

// Run and pause time of one period for levels 0..2 (75%, 50%, 25%).
struct LimiterShares {
  uint32_t run = 0;
  uint32_t pause = 0;
};
LimiterShares LimiterSharesFor(uint32_t level, uint32_t granularityMs);

class Limiter {
 public:
  // Waits `ms` milliseconds, or less when the job has ended; tests replace it with a recorder.
  using Sleeper = std::function<void(uint32_t ms)>;

  Limiter(platform::SuspendableThread& job, const std::atomic<bool>& stop, uint32_t level,
          uint32_t granularityMs, Sleeper sleeper = {});
  // The limiter's whole life; returns when the job has ended or a stop was requested. The job
  // is never left suspended by the limiter.
  void Run();

 private:
  bool Stopping() const;

  platform::SuspendableThread& job_;
  const std::atomic<bool>& stop_;
  uint32_t level_;
  uint32_t granularity_;
  Sleeper sleep_;
};

}  // namespace velmo::engine
