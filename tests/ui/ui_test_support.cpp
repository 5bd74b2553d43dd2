/*
 * Implements the shared test helpers. ScriptedBatch runs nothing: each call appends its name to
 * calls in order and adjusts suspensions or cancelled. BoxRecorder answers message boxes through
 * the hook for as long as it lives. ReadLines and EnvPath give a file's lines and an environment
 * value.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <cstdlib>
#include <fstream>

#include "engine/ui/qt/application.h"

namespace velmo::engine::qtui::test {

void EnsureApp() { EnsureApplication(); }

void Drain() {
  // Three passes give events posted while earlier ones are handled a later pass as well.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void ScriptedBatch::Start(IJobObserver* o) {
  observer = o;
  calls.push_back("Start");
}
void ScriptedBatch::Pause() {
  ++suspensions;
  calls.push_back("Pause");
}
void ScriptedBatch::Resume() {
  --suspensions;
  calls.push_back("Resume");
}
void ScriptedBatch::Cancel() {
  cancelled = true;
  calls.push_back("Cancel");
}
void ScriptedBatch::Wait() { calls.push_back("Wait"); }
std::optional<EndOfBatchMessage> ScriptedBatch::TakeEndMessage() {
  calls.push_back("TakeEndMessage");
  // Hands the message out once: a second call returns nullopt and leaves endMessage empty.
  return std::exchange(endMessage, std::nullopt);
}

BoxRecorder::BoxRecorder(std::vector<BoxAnswer> answers) : answers_(std::move(answers)) {
  SetMessageBoxHook([this](const MessageBoxRequest& request) {
    asked.push_back(request);
    // Clamps the index to the last answer. With answers {Yes, No}, the first box gets Yes and the
    // second and every later box get No.
    const size_t i = std::min(asked.size() - 1, answers_.size() - 1);
    return answers_[i];
  });
}

// Installs an empty hook, so no box asked after destruction reaches this recorder's lambda.
BoxRecorder::~BoxRecorder() { SetMessageBoxHook({}); }

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A missing or unreadable file gives an empty vector.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives an empty string.
  return value ? value : "";
}

}  // namespace velmo::engine::qtui::test
