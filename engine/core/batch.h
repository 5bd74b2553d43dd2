// One running batch as the progress page sees it: it starts the job thread (and the limiter
// when the user asked for one), pauses and resumes it, cancels it, and turns its outcome into
// the end-of-batch message. The engine implements it over the conversion job; window tests may
// implement it with a scripted stand-in.
#pragma once

#include <optional>
#include <string>

#include "engine/core/job_observer.h"

namespace velmo::engine {

// The end-of-batch message: the report lines (each followed by a line feed) or the
// empty-batch text, with the caption to show it under.
struct EndOfBatchMessage {
  std::u16string caption;
  std::u16string text;
  // True for the report lines (any number of them), false for the one-line empty-batch text.
  bool reportLines = false;
};

class IBatch {
 public:
  virtual ~IBatch() = default;
  // Reads LimitCPUOn and LimitCPU, starts the job thread and, when configured, the limiter.
  // The observer must stay alive until Wait has returned.
  virtual void Start(IJobObserver* observer) = 0;
  // One suspension of the job; pause and the limiter's suspensions add up.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // A confirmed cancel: sets StopRequested and clears ShutdownPending.
  virtual void Cancel() = 0;
  // Waits until the job thread and the limiter have ended.
  virtual void Wait() = 0;
  virtual bool Finished() const = 0;
  // The message to show once the batch has finished, or nullopt for a batch without report
  // lines; when a message is returned ShutdownPending is cleared.
  virtual std::optional<EndOfBatchMessage> TakeEndMessage() = 0;
};

}  // namespace velmo::engine
