// Shared pieces of the window tests: the application, a scripted batch, a recorder that
// answers message boxes, and readers of the files the windows write.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/batch.h"
#include "engine/ui/qt/message_boxes.h"

namespace velmo::engine::qtui::test {

// Makes the application (as the engine does when its host has none) and drains its queue.
void EnsureApp();
void Drain();

// A batch that runs nothing: it records the page's calls and lets the test play the job.
class ScriptedBatch : public IBatch {
 public:
  void Start(IJobObserver* observer) override;
  void Pause() override;
  void Resume() override;
  void Cancel() override;
  void Wait() override;
  bool Finished() const override { return finished; }
  std::optional<EndOfBatchMessage> TakeEndMessage() override;

  IJobObserver* observer = nullptr;
  std::vector<std::string> calls;
  int suspensions = 0;
  bool cancelled = false;
  bool finished = false;
  std::optional<EndOfBatchMessage> endMessage;
};

// Answers every message box with the next scripted answer (the last one repeats) and keeps
// what was asked.
class BoxRecorder {
 public:
  explicit BoxRecorder(std::vector<BoxAnswer> answers = {BoxAnswer::Ok});
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<MessageBoxRequest> asked;

 private:
  std::vector<BoxAnswer> answers_;
};

std::vector<std::string> ReadLines(const std::string& path);
std::string EnvPath(const char* name);

}  // namespace velmo::engine::qtui::test
