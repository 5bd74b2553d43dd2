// A batch that converts nothing: it only counts what the progress page asks of it, so the
// page can be shown in every state without a conversion.
#pragma once

#include "engine/core/batch.h"

namespace velmo::tools {

class IdleBatch : public engine::IBatch {
 public:
  void Start(engine::IJobObserver* observer) override { observer_ = observer; }
  void Pause() override { ++suspensions_; }
  void Resume() override { --suspensions_; }
  void Cancel() override { cancelled_ = true; }
  void Wait() override {}
  bool Finished() const override { return false; }
  std::optional<engine::EndOfBatchMessage> TakeEndMessage() override { return std::nullopt; }

 private:
  engine::IJobObserver* observer_ = nullptr;
  int suspensions_ = 0;
  bool cancelled_ = false;
};

}  // namespace velmo::tools
