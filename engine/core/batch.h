// One running batch as the progress page sees it: it starts the job thread (and the limiter
// when the user asked for one), pauses and resumes it, cancels it, and turns its outcome into
// the end-of-batch message. The page owns nothing of the job; the converter object owns this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/job_observer.h"

namespace velmo::engine {

class ConverterObject;
class BatchRunner;

// The end-of-batch message: the report lines (each followed by a line feed) or the
// empty-batch text, with the caption to show it under.
struct EndOfBatchMessage {
  std::u16string caption;
  std::u16string text;
};

class Batch {
 public:
  explicit Batch(ConverterObject& owner);
  ~Batch();  // stops and joins whatever still runs
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Reads LimitCPUOn and LimitCPU, starts the job thread and, when configured, the limiter.
  // The observer must outlive the batch's threads (until Wait returns).
  void Start(IJobObserver* observer);
  // Pause and resume add up with the limiter's own suspensions.
  void Pause();
  void Resume();
  // A confirmed cancel: sets StopRequested and clears ShutdownPending.
  void Cancel();
  // Waits until the job thread and the limiter have ended.
  void Wait();
  bool Finished() const;
  // The message to show once the batch has finished, or nullopt for a batch without report
  // lines; when a message is returned ShutdownPending is cleared.
  std::optional<EndOfBatchMessage> TakeEndMessage();

 private:
  std::unique_ptr<BatchRunner> runner_;
};

}  // namespace velmo::engine
