// The suspendable worker: counted suspensions from several threads, checkpoints, idle
// scheduling set and restored, and the thread's own identity.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/suspendable_thread.h"

namespace velmo::platform {
namespace {

constexpr int kLongWaitMs = 20000;  // only reached when something is broken

TEST(SuspendableThread, RunsOnlyWhenEverySuspensionIsResumed) {
  SuspendableThread worker;
  EXPECT_EQ(worker.Suspend(), 0);  // the limiter's suspension
  EXPECT_EQ(worker.Suspend(), 1);  // the pause button's suspension
  std::atomic<int> steps{0};
  ASSERT_TRUE(worker.Start([&] {
    for (int i = 0; i < 3; ++i) {
      worker.Checkpoint();
      ++steps;
    }
  }));
  EXPECT_FALSE(worker.Start([] {}));  // one body at a time

  // Resumed once, from another thread: still held by the other suspension.
  std::thread([&] { EXPECT_EQ(worker.Resume(), 2); }).join();
  EXPECT_EQ(worker.SuspendCount(), 1);
  EXPECT_FALSE(worker.WaitFinished(200));
  EXPECT_EQ(steps.load(), 0);

  std::thread([&] { EXPECT_EQ(worker.Resume(), 1); }).join();
  EXPECT_TRUE(worker.WaitFinished(kLongWaitMs));
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(steps.load(), 3);
  EXPECT_EQ(worker.Resume(), 0);  // never below zero
  EXPECT_EQ(worker.SuspendCount(), 0);
}

TEST(SuspendableThread, ASuspensionTakesHoldAtTheNextCheckpoint) {
  SuspendableThread worker;
  std::promise<void> reached;
  std::promise<void> go;
  std::atomic<bool> passed{false};
  ASSERT_TRUE(worker.Start([&] {
    reached.set_value();
    go.get_future().wait();
    worker.Checkpoint();
    passed = true;
  }));
  reached.get_future().wait();
  worker.Suspend();
  go.set_value();
  EXPECT_FALSE(worker.WaitFinished(200));
  EXPECT_FALSE(passed.load());
  worker.Resume();
  EXPECT_TRUE(worker.WaitFinished(kLongWaitMs));
  EXPECT_TRUE(passed.load());

  // The object can run a new body once the old one is done.
  std::atomic<bool> second{false};
  ASSERT_TRUE(worker.Start([&] { second = true; }));
  worker.Join();
  EXPECT_TRUE(second.load());
}

TEST(SuspendableThread, IdleSchedulingIsSetAndRestored) {
  SuspendableThread worker;
  EXPECT_FALSE(worker.SetIdlePriority(true));  // no thread yet
  std::promise<void> started, go1, done1, go2;
  std::atomic<int> policyWhileIdle{-1}, policyAfterRestore{-1};
  ASSERT_TRUE(worker.Start([&] {
    started.set_value();
    go1.get_future().wait();
    policyWhileIdle = sched_getscheduler(0);
    done1.set_value();
    go2.get_future().wait();
    policyAfterRestore = sched_getscheduler(0);
  }));
  started.get_future().wait();
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);

  ASSERT_TRUE(worker.SetIdlePriority(true));
  EXPECT_TRUE(worker.IsIdlePriority());
  go1.set_value();
  done1.get_future().wait();
  EXPECT_EQ(policyWhileIdle.load(), SCHED_IDLE);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // the caller is untouched

  // Leaving idle scheduling needs the right to raise priority (RLIMIT_NICE or CAP_SYS_NICE);
  // where the kernel refuses, the call says so and the state stays idle.
  const bool restored = worker.SetIdlePriority(false);
  EXPECT_EQ(worker.IsIdlePriority(), !restored);
  go2.set_value();
  worker.Join();
  if (restored) {
    EXPECT_EQ(policyAfterRestore.load(), SCHED_OTHER);
  } else {
    EXPECT_EQ(policyAfterRestore.load(), SCHED_IDLE);
  }
  EXPECT_FALSE(worker.SetIdlePriority(true));  // the thread is gone
}

TEST(SuspendableThread, KnowsTheThreadItRuns) {
  EXPECT_EQ(SuspendableThread::Current(), nullptr);
  ThreadCheckpoint();  // harmless outside a worker
  SuspendableThread worker;
  std::atomic<SuspendableThread*> seen{nullptr};
  ASSERT_TRUE(worker.Start([&] {
    seen = SuspendableThread::Current();
    ThreadCheckpoint();
  }));
  worker.Join();
  EXPECT_EQ(seen.load(), &worker);
  EXPECT_TRUE(worker.WaitFinished(0));
}

}  // namespace
}  // namespace velmo::platform
