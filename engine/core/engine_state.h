// Process-wide state of the engine shared by the converter object, the job, the windows, the
// limiter and the codecs. Flags are atomics: they are the only data the threads share while
// a batch runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::engine {

inline constexpr uint32_t kDefaultBlockSize = 65536;

struct EngineFlags {
  std::atomic<bool> stopRequested{false};    // stop the batch
  std::atomic<bool> shutdownPending{false};  // start the shutdown program at Shutdown
  std::atomic<bool> useGogo{false};          // MP3 library choice made by Convert
  std::atomic<uint32_t> blockSize{kDefaultBlockSize};  // PCM block size of the pump
  std::atomic<uint32_t> lastBatchFiles{0};  // sources the last job started with
};
EngineFlags& Flags();

// Report line of an encoder whose target could not be completed on disk.
inline constexpr char kDiskWriteFailed[] = "<conversion engine failed to write data to disk>";

// The report lines of the running batch, in the order they were added.
class ConversionReport {
 public:
  static void Add(std::u16string line);
  // Local (UTF-8) text, converted for the report.
  static void AddLocal(std::string_view line);
  static std::vector<std::u16string> Lines();
  static size_t Count();
  static void Clear();

  // While a capture lives on a thread, the lines that thread adds go into `into` instead of
  // the report: a batch converting several files at once keeps each file's lines apart and
  // hands them over in source order.
  class Capture {
   public:
    explicit Capture(std::vector<std::u16string>& into);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

   private:
    std::vector<std::u16string>* previous_;
  };
  // Adds lines straight to the report, whatever capture the calling thread has.
  static void AddCaptured(std::vector<std::u16string>& lines);

 private:
  static std::mutex& Mutex();
  static std::vector<std::u16string>& Storage();
};

}  // namespace velmo::engine
