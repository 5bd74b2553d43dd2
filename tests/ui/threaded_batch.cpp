/*
 * Simulates a conversion batch on a worker thread for UI tests. Start keeps the observer and
 * launches Run, which reports the file count, then for each file waits while paused, names the
 * file, sleeps perFile and reports progress, and finally signals the end. Pause, Resume and Cancel
 * change shared state under the mutex and wake Run's wait. The destructor cancels, clears the
 * pause count and joins the worker.
 */
#include "threaded_batch.h"

#include <string>

namespace velmo::engine::qtui::test {

ThreadedBatch::ThreadedBatch(int files, std::chrono::milliseconds perFile, int reportLines)
    : files_(files), perFile_(perFile), reportLines_(reportLines) {}

ThreadedBatch::~ThreadedBatch() {
  Cancel();
  {
    std::lock_guard lock(mutex_);
    suspensions_ = 0;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ThreadedBatch::Start(IJobObserver* observer) {
  observer_ = observer;
  worker_ = std::thread([this] { Run(); });
}

void ThreadedBatch::Run() {
  observer_->OnTotalRange(static_cast<uint32_t>(files_));
  for (int file = 0; file < files_; ++file) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return suspensions_ <= 0 || cancelled_; });
      if (cancelled_) break;
    }
    const std::u16string name = u"/music/track " + std::u16string(1, char16_t(u'a' + file % 26)) + u".wav";
    observer_->OnCurrentFile(name);
    std::this_thread::sleep_for(perFile_);
    ++filesDone_;
    observer_->OnProgress(100, static_cast<uint32_t>(file + 1));
  }
  finished_ = true;
  observer_->OnBatchFinished();
}

// Pauses nest: two Pause calls need two Resume calls before the count reaches 0 and Run continues.
void ThreadedBatch::Pause() {
  std::lock_guard lock(mutex_);
  ++suspensions_;
}

void ThreadedBatch::Resume() {
  {
    std::lock_guard lock(mutex_);
    --suspensions_;
  }
  wake_.notify_all();
}

void ThreadedBatch::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

void ThreadedBatch::Wait() {
  if (worker_.joinable()) worker_.join();
  waited_ = true;
}

// reportLines_ of zero means there is no end message. Otherwise each line names a numbered failed
// track.
std::optional<EndOfBatchMessage> ThreadedBatch::TakeEndMessage() {
  if (reportLines_ == 0) return std::nullopt;
  std::u16string text;
  for (int line = 0; line < reportLines_; ++line) {
    const std::string number = std::to_string(line + 1);
    text += u"/music/failed/track " + std::u16string(number.begin(), number.end()) +
            u".wav: cannot read the file.\n";
  }
  return EndOfBatchMessage{u"Velmora Audio Converter", std::move(text), true};
}

}  // namespace velmo::engine::qtui::test
