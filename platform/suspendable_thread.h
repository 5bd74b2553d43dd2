// A worker thread that other threads can suspend and resume, standing in for SuspendThread and
// ResumeThread. Suspensions are counted: the worker runs only while every Suspend has been
// matched by a Resume. The worker honours the count at its checkpoints (it calls Checkpoint()
// before every read, after every write and between files), so a suspension takes effect at
// the next checkpoint.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::platform {

class SuspendableThread {
 public:
  SuspendableThread() = default;
  ~SuspendableThread();  // lifts every suspension, then joins
  SuspendableThread(const SuspendableThread&) = delete;
  SuspendableThread& operator=(const SuspendableThread&) = delete;

  // Starts `body` on a new thread; false when a thread is already running or cannot start.
  bool Start(std::function<void()> body);
  // Adds one suspension; returns the previous count.
  int Suspend();
  // Removes one suspension (never below zero); returns the previous count.
  int Resume();
  int SuspendCount() const;
  // Called by the worker itself: waits while the suspension count is above zero.
  void Checkpoint();
  // Idle scheduling for the worker (SCHED_IDLE) or back to normal; may be called from any
  // thread once the worker runs. Returns false when the platform refuses.
  bool SetIdlePriority(bool idle);
  bool IsIdlePriority() const;
  // True once the body has returned.
  bool Finished() const { return finished_.load(); }
  // Waits up to `ms` milliseconds for the body to return; true when it has.
  bool WaitFinished(int ms);
  void Join();

  // The SuspendableThread that runs the calling thread (or that it helps), or nullptr.
  static SuspendableThread* Current();

  // Makes the calling thread a helper of `worker` for the life of the scope: its checkpoints
  // honour the worker's suspensions (pause and the limiter hold helpers and worker alike) and
  // its scheduling follows the worker's idle priority. Helpers end before the worker does.
  class Helper {
   public:
    explicit Helper(SuspendableThread& worker);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

   private:
    SuspendableThread& worker_;
    SuspendableThread* previous_;
    int tid_;
  };

 private:
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int suspendCount_ = 0;
  std::atomic<bool> finished_{false};
  std::atomic<int> tid_{0};
  std::atomic<bool> idle_{false};
  std::vector<int> helperTids_;  // guarded by mutex_
};

// Checkpoint for code that may or may not run on a SuspendableThread (the codecs' loops).
inline void ThreadCheckpoint() {
  if (auto* t = SuspendableThread::Current()) t->Checkpoint();
}

}  // namespace velmo::platform
