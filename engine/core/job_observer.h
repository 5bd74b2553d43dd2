// What the conversion job tells the progress page. Every call comes from the job thread and
// must not block: a window implementation queues it to its own thread.
#pragma once

#include <cstdint>
#include <string>

namespace velmo::engine {

class IJobObserver {
 public:
  virtual ~IJobObserver() = default;
  // The total bar's range (at most 65530); the file bar's range is 0..100; both positions 0.
  virtual void OnTotalRange(uint32_t range) = 0;
  // The source now being converted (full path).
  virtual void OnCurrentFile(const std::u16string& path) = 0;
  // Current file percentage (0..100) and the total bar's position.
  virtual void OnProgress(uint32_t filePercent, uint32_t totalPosition) = 0;
  // The job's last act, exactly once per batch.
  virtual void OnBatchFinished() = 0;
  // The number of sources and their bytes, once before the first file (for a count and a time
  // left; observers that draw only the bars ignore it).
  virtual void OnBatchSize(uint32_t /*files*/, uint64_t /*bytes*/) {}
  // Seconds of audio the current file has just yielded (for a speed against real time).
  virtual void OnAudioDecoded(double /*seconds*/) {}
};

}  // namespace velmo::engine
