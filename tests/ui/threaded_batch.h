// A batch with a real worker thread that plays a job: it announces its range, then one file
// after another with a short pause per file, waits while suspended, stops when cancelled, and
// ends with the batch-finished call and, when asked, a report of many lines. The window tests
// use it where the page must live through a job that runs on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/batch.h"

namespace velmo::engine::qtui::test {

class ThreadedBatch : public IBatch {
 public:
  ThreadedBatch(int files, std::chrono::milliseconds perFile, int reportLines = 0);
  ~ThreadedBatch() override;
  ThreadedBatch(const ThreadedBatch&) = delete;
  ThreadedBatch& operator=(const ThreadedBatch&) = delete;

  void Start(IJobObserver* observer) override;
  void Pause() override;
  void Resume() override;
  void Cancel() override;
  void Wait() override;
  bool Finished() const override { return finished_; }
  std::optional<EndOfBatchMessage> TakeEndMessage() override;

  // Files the worker has reported so far.
  int filesDone() const { return filesDone_; }
  bool waited() const { return waited_; }

 private:
  void Run();

  const int files_;
  const std::chrono::milliseconds perFile_;
  const int reportLines_;
  IJobObserver* observer_ = nullptr;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int suspensions_ = 0;
  bool cancelled_ = false;
  std::atomic<int> filesDone_{0};
  std::atomic<bool> finished_{false};
  std::atomic<bool> waited_{false};
};

}  // namespace velmo::engine::qtui::test
