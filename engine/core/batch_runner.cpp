#include "engine/core/batch_runner.h"

#include <condition_variable>
#include <mutex>

#include "common/version.h"
#include "engine/core/engine_state.h"
#include "engine/core/settings.h"

namespace velmo::engine {

// A thread started at normal priority by the thread that starts the batch, waiting to run one
// piece of work for the job (its completion actions after the limiter's "Auto" level).
class BatchRunner::NormalPriorityRunner {
 public:
  NormalPriorityRunner() : thread_([this] { Loop(); }) {}
  ~NormalPriorityRunner() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Runs `work` on the runner's thread and returns when it has run.
  void Run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    work_ = &work;
    cv_.notify_all();
    cv_.wait(lock, [this] { return work_ == nullptr; });
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return work_ != nullptr || closing_; });
      if (work_) {
        (*work_)();
        work_ = nullptr;
        cv_.notify_all();
      } else {
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  const std::function<void()>* work_ = nullptr;
  bool closing_ = false;
  std::thread thread_;
};

BatchRunner::BatchRunner(JobRequest request) : request_(std::move(request)) {}

BatchRunner::~BatchRunner() {
  if (!started_) return;
  // Only a batch still running is cancelled: a finished one keeps its pending shutdown, which
  // Shutdown acts upon after the window has gone.
  if (!jobThread_.Finished()) {
    Cancel();
    // A paused job must run again to see the stop.
    while (jobThread_.SuspendCount() > 0) jobThread_.Resume();
  }
  Wait();
}

void BatchRunner::Start(IJobObserver* observer) {
  if (started_.exchange(true)) return;
  // The limiter's level is read just before the job starts.
  const auto level = settings::LimiterLevel();
  if (level == 3u) {
    normalRunner_ = std::make_unique<NormalPriorityRunner>();
    request_.runAtNormalPriority = [runner = normalRunner_.get()](const std::function<void()>& work) {
      runner->Run(work);
    };
  }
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
  normalRunner_.reset();
  // The job ends by setting the stop (which ends the limiter); from now on a stop belongs to
  // the next batch, whenever it is asked for.
  Flags().stopRequested = false;
}

bool BatchRunner::Finished() const { return jobThread_.Finished() && limiterDone_.load(); }

std::optional<EndOfBatchMessage> BatchRunner::TakeEndMessage() {
  const auto lines = ConversionReport::Lines();
  std::optional<EndOfBatchMessage> message;
  if (!lines.empty()) {
    std::u16string text;
    for (const auto& line : lines) text += line + u"\n";
    message = EndOfBatchMessage{kProductCaptionW, std::move(text), true};
  } else if (fileCount_ == 0) {
    message = EndOfBatchMessage{kProductCaptionW, u"Cannot find convertable audio files.", false};
  }
  if (message) Flags().shutdownPending = false;
  return message;
}

}  // namespace velmo::engine
