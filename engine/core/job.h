// The conversion job: turns the source list into targets, one decoder and one encoder per
// file, reporting progress to an observer and problems to the conversion report. It runs on
// the batch's suspendable job thread and honours pause at its checkpoints and cancel between
// blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/job_observer.h"
#include "engine/core/source_list.h"

namespace velmo::engine {

class CDecoder;
class CEncoder;
class ParallelBatch;

struct JobRequest {
  const SourceList* sources = nullptr;  // read only while the job runs
  // Lines the search left for the report (files it found but could not take); they open the
  // batch's report.
  const std::vector<std::u16string>* searchReport = nullptr;
  uint32_t targetFormat = 0;
  uint32_t quality = 1;                 // quality code 0..3
  uint32_t bitrate = 0xFFFFFFFFu;       // custom value when quality is 3
  // Runs work on a thread at normal priority and returns when it is done; used for the
  // completion actions when the job thread was dropped to idle scheduling and the platform
  // does not let it climb back (an unprivileged thread cannot leave SCHED_IDLE). Without it
  // the work runs on the job thread.
  std::function<void(const std::function<void()>&)> runAtNormalPriority;
};

// The total bar counts in units of `divisor` bytes so that its range stays within 65530.
struct TotalBar {
  uint64_t divisor = 1;
  uint32_t range = 0;
};
TotalBar MakeTotalBar(uint64_t totalBytes);

class ConversionJob {
 public:
  explicit ConversionJob(JobRequest request) : request_(request) {}
  // Runs the whole batch; observer calls arrive on the calling thread. Returns the number of
  // sources it started with.
  uint32_t Run(IJobObserver& observer);

 private:
  struct Settings;
  struct FileWork;
  struct Step;

  // Converts every source, several at once (`workers` of them) on helper threads of the job.
  void RunParallel(const SourceList& sources, const Settings& settings, uint32_t workers,
                   IJobObserver& observer);
  // `slot`: the file's number in a parallel batch, or kNoSlot when files run one at a time.
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  void ConvertOne(const std::u16string& source, uint32_t sourceFormat, const Settings& settings,
                  uint32_t start, uint32_t end, IJobObserver& observer, size_t slot = kNoSlot);
  // The steps of one file, in order; each says how far the file got.
  Step OpenSource(FileWork& file);
  Step OpenTarget(FileWork& file, const Settings& settings);
  Step Transfer(FileWork& file, uint32_t start, uint32_t end, IJobObserver& observer);
  Step CloseTarget(FileWork& file, Step transferred);
  // Removes what a failed file left behind, or deletes the source of a converted one.
  void Settle(FileWork& file, const Step& outcome, const Settings& settings);
  Step Pump(CDecoder& decoder, CEncoder& encoder, const std::u16string& source,
            const std::u16string& target, uint32_t start, uint32_t end, IJobObserver& observer);
  void FinishBatch(const Settings& settings, IJobObserver& observer);
  // A report line when the target must not be written because it is a file of this batch.
  std::u16string RefusedTarget(const FileWork& file) const;

  JobRequest request_;
  // What a target of this batch must never replace: every source, and every target written
  // earlier in the batch (device and inode, and the sources' paths for sources gone since).
  // The sources' sets are fixed before any file starts; the written set is shared by the
  // files of a parallel batch, hence its lock.
  using FileId = std::pair<uint64_t, uint64_t>;
  std::set<FileId> sourceIds_;
  std::set<std::string> sourcePaths_;
  mutable std::mutex writtenMutex_;
  std::set<FileId> writtenIds_;
  std::atomic<bool> cancelReported_{false};
  ParallelBatch* parallel_ = nullptr;  // set while a parallel batch runs
};

}  // namespace velmo::engine
