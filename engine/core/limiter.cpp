/*
 * Splits each period into run and pause shares and drives the job thread through them. Run
 * suspends and resumes the job in turn, sleeping through each share, until a stop is requested or
 * the job finishes. At level 3 or above it only lowers the job's priority.
 */
#include "engine/core/limiter.h"

namespace velmo::engine {

LimiterShares LimiterSharesFor(uint32_t level, uint32_t granularityMs) {
  // A granularity of 0 falls back to a 1000 ms period. Level 1 with 1000 gives run 500 and pause
  // 500; level 0 with 10 gives run (10/4)*3 = 6 and pause 4.
  const uint32_t g = granularityMs == 0 ? 1000 : granularityMs;
  uint32_t run = 0;
  switch (level) {
    case 0: run = (g / 4) * 3; break;
    case 1: run = g / 2; break;
    default: run = g / 4; break;
  }
  return LimiterShares{run, g - run};
}

Limiter::Limiter(platform::SuspendableThread& job, const std::atomic<bool>& stop, uint32_t level,
                 uint32_t granularityMs, Sleeper sleeper)
    : job_(job), stop_(stop), level_(level), granularity_(granularityMs), sleep_(std::move(sleeper)) {
  if (!sleep_) {
    sleep_ = [this](uint32_t ms) { job_.WaitFinished(static_cast<int>(ms)); };
  }
}

bool Limiter::Stopping() const { return stop_.load() || job_.Finished(); }

void Limiter::Run() {
  job_.Suspend();
  if (level_ >= 3) {
    // "Auto": the job only uses otherwise idle processor time and is never suspended again.
    job_.SetIdlePriority(true);
    job_.Resume();
    return;
  }
  const LimiterShares shares = LimiterSharesFor(level_, granularity_);
  job_.Resume();

  bool holding = false;  // the limiter's own suspension is in effect
  while (!Stopping()) {
    job_.Suspend();
    holding = true;
    if (Stopping()) break;
    sleep_(shares.pause);
    if (Stopping()) break;
    job_.Resume();
    holding = false;
    if (Stopping()) break;
    sleep_(shares.run);
  }
  // A break right after a Suspend leaves the limiter's own suspension in place, so this Resume
  // releases it and the job is not left suspended.
  if (holding) job_.Resume();
}

}  // namespace velmo::engine
