#include "platform/suspendable_thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace velmo::platform {
namespace {

thread_local SuspendableThread* t_current = nullptr;

int CurrentTid() { return static_cast<int>(syscall(SYS_gettid)); }

bool SetPolicy(int tid, bool idle) {
  sched_param param{};
  param.sched_priority = 0;
  return sched_setscheduler(tid, idle ? SCHED_IDLE : SCHED_OTHER, &param) == 0;
}

}  // namespace

// A worker still held at a checkpoint would never finish: the owner's end lifts every
// suspension so the join cannot hang (the body is expected to notice the stop it was given).
SuspendableThread::~SuspendableThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    suspendCount_ = 0;
  }
  cv_.notify_all();
  Join();
}

bool SuspendableThread::Start(std::function<void()> body) {
  if (!body) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable() && !finished_.load()) return false;
  }
  if (thread_.joinable()) thread_.join();
  finished_.store(false);
  idle_.store(false);
  try {
    thread_ = std::thread([this, work = std::move(body)]() mutable {
      t_current = this;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        tid_.store(CurrentTid());
      }
      cv_.notify_all();
      work();
      {
        // Back to normal scheduling before the thread is gone, and no one may address the
        // thread id once it can be reused.
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.load() && SetPolicy(tid_.load(), false)) idle_.store(false);
        tid_.store(0);
        finished_.store(true);
      }
      cv_.notify_all();
      t_current = nullptr;
    });
  } catch (...) {
    finished_.store(true);
    return false;
  }
  // Callers may address the worker (its scheduling) as soon as Start returns.
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return tid_.load() != 0 || finished_.load(); });
  return true;
}

int SuspendableThread::Suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  return suspendCount_++;
}

int SuspendableThread::Resume() {
  int previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = suspendCount_;
    if (suspendCount_ > 0) --suspendCount_;
  }
  cv_.notify_all();
  return previous;
}

int SuspendableThread::SuspendCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suspendCount_;
}

void SuspendableThread::Checkpoint() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return suspendCount_ <= 0; });
}

bool SuspendableThread::SetIdlePriority(bool idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int tid = tid_.load();
  if (tid == 0) return false;
  if (!SetPolicy(tid, idle)) return false;
  // Helpers follow; one that cannot climb back keeps idle scheduling until it ends.
  for (const int helper : helperTids_) SetPolicy(helper, idle);
  idle_.store(idle);
  return true;
}

SuspendableThread::Helper::Helper(SuspendableThread& worker)
    : worker_(worker), previous_(t_current), tid_(CurrentTid()) {
  t_current = &worker_;
  std::lock_guard<std::mutex> lock(worker_.mutex_);
  worker_.helperTids_.push_back(tid_);
  if (worker_.idle_.load()) SetPolicy(tid_, true);
}

SuspendableThread::Helper::~Helper() {
  {
    std::lock_guard<std::mutex> lock(worker_.mutex_);
    std::erase(worker_.helperTids_, tid_);
  }
  t_current = previous_;
}

bool SuspendableThread::IsIdlePriority() const { return idle_.load(); }

bool SuspendableThread::WaitFinished(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return true;
  return cv_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                      [this] { return finished_.load(); });
}

void SuspendableThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

SuspendableThread* SuspendableThread::Current() { return t_current; }

}  // namespace velmo::platform
