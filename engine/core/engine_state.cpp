/*
 * Holds the engine flags and the batch report as function-local statics made on first use. Report
 * lines go to a mutex-guarded shared list unless the calling thread has a capture, whose
 * thread-local pointer redirects them. AddCaptured later moves such lines into the shared list.
 */
#include "engine/core/engine_state.h"

#include "platform/text.h"

namespace velmo::engine {

EngineFlags& Flags() {
  static EngineFlags flags;
  return flags;
}

std::mutex& ConversionReport::Mutex() {
  static std::mutex m;
  return m;
}

std::vector<std::u16string>& ConversionReport::Storage() {
  static std::vector<std::u16string> lines;
  return lines;
}

namespace {
thread_local std::vector<std::u16string>* t_capture = nullptr;
}  // namespace

// Captures nest: each saves the thread's previous target and its destructor restores it, so they
// must end in reverse order.
ConversionReport::Capture::Capture(std::vector<std::u16string>& into) : previous_(t_capture) {
  t_capture = &into;
}

ConversionReport::Capture::~Capture() { t_capture = previous_; }

void ConversionReport::AddCaptured(std::vector<std::u16string>& lines) {
  std::lock_guard lock(Mutex());
  auto& storage = Storage();
  for (auto& line : lines) storage.push_back(std::move(line));
  // The moved-from strings are dropped, leaving the caller's vector empty.
  lines.clear();
}

void ConversionReport::Add(std::u16string line) {
  // No lock: the capture vector is reached only through this thread's pointer.
  if (t_capture != nullptr) {
    t_capture->push_back(std::move(line));
    return;
  }
  std::lock_guard lock(Mutex());
  Storage().push_back(std::move(line));
}

void ConversionReport::AddLocal(std::string_view line) { Add(text::Utf8ToUtf16Lossy(line)); }

std::vector<std::u16string> ConversionReport::Lines() {
  std::lock_guard lock(Mutex());
  return Storage();
}

size_t ConversionReport::Count() {
  std::lock_guard lock(Mutex());
  return Storage().size();
}

void ConversionReport::Clear() {
  std::lock_guard lock(Mutex());
  Storage().clear();
}

}  // namespace velmo::engine
