// The limiter's rhythm, recorded instead of slept: the share of each period for every level,
// the granularity fallback, pause held across periods, and no suspension left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/core/limiter.h"

namespace velmo {
namespace {

using engine::Limiter;
using engine::LimiterSharesFor;
using platform::SuspendableThread;

TEST(Limiter, SharesPerLevelAndGranularity) {
  struct Case {
    uint32_t level, granularity, run, pause;
  };
  const Case cases[] = {{0, 1000, 750, 250}, {1, 1000, 500, 500}, {2, 1000, 250, 750},
                        {1, 0, 500, 500},    {0, 10, 6, 4},       {2, 3, 0, 3}};
  for (const auto& tc : cases) {
    const auto shares = LimiterSharesFor(tc.level, tc.granularity);
    EXPECT_EQ(shares.run, tc.run) << tc.level << "/" << tc.granularity;
    EXPECT_EQ(shares.pause, tc.pause) << tc.level << "/" << tc.granularity;
  }
}

// A worker that runs until told to finish, passing checkpoints.
struct Worker {
  SuspendableThread thread;
  std::atomic<bool> finish{false};
  std::atomic<long> steps{0};
  void Start() {
    thread.Start([this] {
      while (!finish) {
        thread.Checkpoint();
        ++steps;
        std::this_thread::yield();
      }
    });
  }
  ~Worker() {
    finish = true;
    while (thread.SuspendCount() > 0) thread.Resume();
    thread.Join();
  }
};

TEST(Limiter, AlternatesSuspendedAndRunningAndNeverLeavesTheJobSuspended) {
  Worker worker;
  worker.Start();
  std::atomic<bool> stop{false};
  std::vector<std::pair<uint32_t, int>> trace;  // (sleep ms, suspension count during it)
  Limiter limiter(worker.thread, stop, 1, 0, [&](uint32_t ms) {
    trace.emplace_back(ms, worker.thread.SuspendCount());
    if (trace.size() == 6) stop = true;
  });
  limiter.Run();
  ASSERT_EQ(trace.size(), 6u);
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].first, 500u);
    EXPECT_EQ(trace[i].second, i % 2 == 0 ? 1 : 0) << "pause share suspended, run share not";
  }
  EXPECT_EQ(worker.thread.SuspendCount(), 0);
}

TEST(Limiter, StopWhileHoldingTheJobResumesIt) {
  Worker worker;
  worker.Start();
  std::atomic<bool> stop{false};
  Limiter limiter(worker.thread, stop, 2, 1000, [&](uint32_t ms) {
    if (ms == 750) stop = true;  // the stop arrives while the job is held
  });
  limiter.Run();
  EXPECT_EQ(worker.thread.SuspendCount(), 0);
}

TEST(Limiter, UserPauseHoldsAcrossLimiterPeriods) {
  Worker worker;
  worker.Start();
  worker.thread.Suspend();  // the user's pause
  std::atomic<bool> stop{false};
  int periods = 0;
  long stepsAtPause = -1;
  Limiter limiter(worker.thread, stop, 0, 1000, [&](uint32_t) {
    // Even during the run share the job stays held by the pause.
    EXPECT_GE(worker.thread.SuspendCount(), 1);
    if (stepsAtPause < 0) stepsAtPause = worker.steps;
    if (++periods == 8) stop = true;
  });
  limiter.Run();
  EXPECT_EQ(worker.thread.SuspendCount(), 1) << "only the user's pause remains";
  worker.thread.Resume();
}

TEST(Limiter, AutoLevelRunsTheJobAtIdlePriorityWithoutSuspending) {
  Worker worker;
  worker.Start();
  std::atomic<bool> stop{false};
  int sleeps = 0;
  Limiter limiter(worker.thread, stop, 3, 1000, [&](uint32_t) { ++sleeps; });
  limiter.Run();
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(worker.thread.SuspendCount(), 0);
  EXPECT_TRUE(worker.thread.IsIdlePriority());
  // Leaving idle scheduling needs privileges an ordinary user lacks; the job then finishes
  // idle and its completion actions run on a normal-priority helper (see the job tests).
  if (geteuid() == 0) {
    EXPECT_TRUE(worker.thread.SetIdlePriority(false));
    EXPECT_FALSE(worker.thread.IsIdlePriority());
  }
}

TEST(Limiter, EndsWhenTheJobHasEnded) {
  Worker worker;
  worker.Start();
  std::atomic<bool> stop{false};
  int sleeps = 0;
  Limiter limiter(worker.thread, stop, 1, 1000, [&](uint32_t) {
    if (++sleeps == 3) {
      worker.finish = true;
      while (worker.thread.SuspendCount() > 0) worker.thread.Resume();
      worker.thread.WaitFinished(5000);
    }
  });
  limiter.Run();
  EXPECT_LE(sleeps, 4);
}

}  // namespace
}  // namespace velmo
