/*
 * Keeps a parallel batch's bookkeeping under one mutex. Claim hands out files in source order and
 * names each one to the real observer, while per-file observers feed Progress, which adds up each
 * file's covered units into one total position. TargetDecided and Done wake WaitForEarlierTargets
 * through the condition variable, so a later file waits for earlier files that share its target.
 * Done fills in the file's whole share and releases report lines strictly in source order.
 */
#include "engine/core/parallel_batch.h"

#include <algorithm>

#include "engine/core/engine_state.h"

namespace velmo::engine {

// What one file's conversion tells its observer, handed to the batch with the file's number.
class ParallelBatch::FileObserver final : public IJobObserver {
 public:
  FileObserver(ParallelBatch& batch, size_t index) : batch_(batch), index_(index) {}
  void OnTotalRange(uint32_t) override {}
  // The caption was set when the file was claimed, in source order.
  void OnCurrentFile(const std::u16string&) override {}
  void OnProgress(uint32_t percent, uint32_t position) override {
    batch_.Progress(index_, percent, position);
  }
  void OnBatchFinished() override {}
  void OnAudioDecoded(double seconds) override { batch_.AudioDecoded(seconds); }

 private:
  ParallelBatch& batch_;
  size_t index_;
};

ParallelBatch::ParallelBatch(std::vector<File> files, IJobObserver& observer)
    : files_(std::move(files)), observer_(observer), slots_(files_.size()) {
  fileObservers_.reserve(files_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    fileObservers_.push_back(std::make_unique<FileObserver>(*this, i));
  }
}

ParallelBatch::~ParallelBatch() = default;

std::optional<size_t> ParallelBatch::Claim(bool stopping) {
  std::lock_guard lock(mutex_);
  // A stop sticks: once any caller passes stopping, later Claims return nullopt even with stopping
  // false, and FirstNotStarted can then report nextToStart_.
  if (stopping) stopped_ = true;
  if (stopped_ || nextToStart_ >= files_.size()) return std::nullopt;
  // Every file is named as it starts, in source order: the caption shows the latest.
  const size_t index = nextToStart_++;
  current_ = index;
  currentPercent_ = 0;
  observer_.OnCurrentFile(files_[index].path);
  return index;
}

std::optional<size_t> ParallelBatch::FirstNotStarted() const {
  std::lock_guard lock(mutex_);
  if (!stopped_ || nextToStart_ >= files_.size()) return std::nullopt;
  return nextToStart_;
}

IJobObserver& ParallelBatch::ObserverFor(size_t index) { return *fileObservers_[index]; }

void ParallelBatch::Advance(size_t index, uint32_t advance) {
  const File& file = files_[index];
  // A file's advance only grows and is capped at end - start, so no file is counted twice. With
  // start 100 and end 160, an advance of 30 followed by 20 adds only 30.
  advance = std::min(advance, file.end - file.start);
  Slot& slot = slots_[index];
  if (advance <= slot.advance) return;
  totalPosition_ += advance - slot.advance;
  slot.advance = advance;
}

void ParallelBatch::Progress(size_t index, uint32_t percent, uint32_t position) {
  std::lock_guard lock(mutex_);
  const File& file = files_[index];
  // Positions before the file's start count as 0; position 130 with start 100 counts 30 units.
  Advance(index, position > file.start ? position - file.start : 0);
  // Only the most recently claimed file sets the file percentage; progress from other files moves
  // just the total.
  if (current_ == index) currentPercent_ = percent;
  observer_.OnProgress(currentPercent_, totalPosition_);
}

void ParallelBatch::AudioDecoded(double seconds) {
  std::lock_guard lock(mutex_);
  observer_.OnAudioDecoded(seconds);
}

void ParallelBatch::TargetDecided(size_t index, const std::string& target) {
  {
    std::lock_guard lock(mutex_);
    slots_[index].decided = true;
    slots_[index].target = target;
  }
  changed_.notify_all();
}

void ParallelBatch::WaitForEarlierTargets(size_t index, const std::string& target) {
  std::unique_lock lock(mutex_);
  // Blocks while any earlier unfinished file has no target yet or has this same target. Finished
  // files never hold it, and each notify_all wakes it to check again.
  changed_.wait(lock, [&] {
    for (size_t i = 0; i < index; ++i) {
      const Slot& earlier = slots_[i];
      if (earlier.done) continue;
      if (!earlier.decided || earlier.target == target) return false;
    }
    return true;
  });
}

void ParallelBatch::Done(size_t index, std::vector<std::u16string> lines) {
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[index];
    // Every file covers its share of the total bar, whatever became of it.
    Advance(index, files_[index].end - files_[index].start);
    observer_.OnProgress(currentPercent_, totalPosition_);
    slot.decided = true;
    slot.done = true;
    slot.lines = std::move(lines);
    // A finished file's lines stay in its slot until every earlier slot is done. This loop then
    // flushes the whole run of consecutive finished slots.
    while (nextToReport_ < slots_.size() && slots_[nextToReport_].done) {
      ConversionReport::AddCaptured(slots_[nextToReport_].lines);
      ++nextToReport_;
    }
  }
  changed_.notify_all();
}

}  // namespace velmo::engine
