// Bookkeeping of a batch that converts several files at once, so that what the user sees stays
// as a batch of one file at a time shows it: files start in source order, report lines reach
// the report in source order, the total bar counts the bytes of every file, the caption names
// the file that started last, and a target shared by two sources goes to the earlier one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/job_observer.h"

namespace velmo::engine {

class ParallelBatch {
 public:
  struct File {
    std::u16string path;
    uint32_t format = 0;
    uint32_t start = 0;  // total-bar positions before and after the file
    uint32_t end = 0;
  };

  ParallelBatch(std::vector<File> files, IJobObserver& observer);
  ~ParallelBatch();
  ParallelBatch(const ParallelBatch&) = delete;
  ParallelBatch& operator=(const ParallelBatch&) = delete;

  // The next file to start, in source order, named to the observer as the current file;
  // nullopt once every file has started or when `stopping` (no file starts after a stop).
  std::optional<size_t> Claim(bool stopping);
  const File& At(size_t index) const { return files_[index]; }
  // The first file that never started because the batch stopped, if any.
  std::optional<size_t> FirstNotStarted() const;

  // What file `index` tells its observer, turned into the batch's view of it.
  IJobObserver& ObserverFor(size_t index);

  // File `index` knows its target (empty: it never got one).
  void TargetDecided(size_t index, const std::string& target);
  // Waits until every earlier file knows its target and every earlier file with the same
  // target is done, so that the earlier source decides what happens to a shared target, as
  // it does when files run one at a time.
  void WaitForEarlierTargets(size_t index, const std::string& target);
  // File `index` is done; `lines` are its report lines, added once every earlier file's are.
  void Done(size_t index, std::vector<std::u16string> lines);

 private:
  class FileObserver;
  struct Slot {
    bool decided = false;
    bool done = false;
    std::string target;
    uint32_t advance = 0;  // total-bar units this file has covered
    std::vector<std::u16string> lines;
  };

  void Progress(size_t index, uint32_t percent, uint32_t position);
  void AudioDecoded(double seconds);
  void Advance(size_t index, uint32_t advance);  // with mutex_ held

  std::vector<File> files_;
  IJobObserver& observer_;
  std::vector<std::unique_ptr<FileObserver>> fileObservers_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t nextToStart_ = 0;
  bool stopped_ = false;
  size_t nextToReport_ = 0;
  std::optional<size_t> current_;  // the file that started last
  uint32_t currentPercent_ = 0;
  uint32_t totalPosition_ = 0;
};

}  // namespace velmo::engine
