// The engine's batch: the conversion job on a suspendable thread, with the limiter beside it
// when the user asked for one.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "engine/core/batch.h"
#include "engine/core/job.h"
#include "engine/core/limiter.h"
#include "platform/suspendable_thread.h"

namespace velmo::engine {

class BatchRunner final : public IBatch {
 public:
  explicit BatchRunner(JobRequest request);
  ~BatchRunner() override;

  void Start(IJobObserver* observer) override;
  void Pause() override;
  void Resume() override;
  void Cancel() override;
  void Wait() override;
  bool Finished() const override;
  std::optional<EndOfBatchMessage> TakeEndMessage() override;

  // Tests replace the limiter's waiting with a recorder.
  void SetLimiterSleeperForTests(Limiter::Sleeper sleeper) { limiterSleeper_ = std::move(sleeper); }
  platform::SuspendableThread& JobThreadForTests() { return jobThread_; }

 private:
  class NormalPriorityRunner;

  JobRequest request_;
  std::unique_ptr<NormalPriorityRunner> normalRunner_;
  platform::SuspendableThread jobThread_;
  std::thread limiterThread_;
  std::atomic<bool> limiterDone_{true};
  std::atomic<uint32_t> fileCount_{0};
  std::atomic<bool> started_{false};
  Limiter::Sleeper limiterSleeper_;
};

}  // namespace velmo::engine
