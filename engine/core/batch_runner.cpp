#include "engine/core/batch_runner.h"

#include "common/version.h"
#include "engine/core/engine_state.h"
#include "engine/core/settings.h"

namespace velmo::engine {

BatchRunner::~BatchRunner() {
  if (started_) {
    Cancel();
    // A paused job must run again to see the stop.
    while (jobThread_.SuspendCount() > 0) jobThread_.Resume();
    Wait();
  }
}

void BatchRunner::Start(IJobObserver* observer) {
  if (started_.exchange(true)) return;
  // The limiter's level is read just before the job starts.
  const auto level = settings::LimiterLevel();
  jobThread_.Start([this, observer] {
    ConversionJob job(request_);
    fileCount_ = job.Run(*observer);
  });
  if (level) {
    limiterDone_ = false;
    const uint32_t granularity = *level < 3 ? settings::CPULimitGranularity() : 0;
    limiterThread_ = std::thread([this, lvl = *level, granularity] {
      Limiter limiter(jobThread_, Flags().stopRequested, lvl, granularity, limiterSleeper_);
      limiter.Run();
      limiterDone_ = true;
    });
  }
}

void BatchRunner::Pause() { jobThread_.Suspend(); }
void BatchRunner::Resume() { jobThread_.Resume(); }

void BatchRunner::Cancel() {
  Flags().stopRequested = true;
  Flags().shutdownPending = false;
}

void BatchRunner::Wait() {
  if (limiterThread_.joinable()) limiterThread_.join();
  jobThread_.Join();
}

bool BatchRunner::Finished() const { return jobThread_.Finished() && limiterDone_.load(); }

std::optional<EndOfBatchMessage> BatchRunner::TakeEndMessage() {
  const auto lines = ConversionReport::Lines();
  std::optional<EndOfBatchMessage> message;
  if (!lines.empty()) {
    std::u16string text;
    for (const auto& line : lines) text += line + u"\n";
    message = EndOfBatchMessage{kProductCaptionW, std::move(text)};
  } else if (fileCount_ == 0) {
    message = EndOfBatchMessage{kProductCaptionW, u"Cannot find convertable audio files."};
  }
  if (message) Flags().shutdownPending = false;
  return message;
}

}  // namespace velmo::engine
