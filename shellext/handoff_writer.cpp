#include "shellext/handoff_writer.h"

#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace velmo::shellext {
namespace {

void AppendUnit(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

// Writes and closes from a thread of its own; the child is reaped when it ends.
void WriteLater(std::unique_ptr<platform::PipedChild> child, std::string bytes,
                com::ModuleCount* module) {
  if (module) module->Lock();
  try {
    std::thread([child = std::move(child), bytes = std::move(bytes), module]() mutable {
      // A failed write ends the writing: the manager then receives a shorter list.
      child->Write(bytes.data(), bytes.size());
      child.reset();  // closes the pipe and leaves the child to the reaper
      if (module) module->Unlock();
    }).detach();
  } catch (...) {
    if (module) module->Unlock();
    throw;
  }
}

}  // namespace

std::string HandOffBytes(uint32_t type, const std::vector<std::u16string>& paths,
                         size_t* leftOut) {
  std::string out;
  for (char digit : std::to_string(type)) AppendUnit(out, static_cast<char16_t>(digit));
  AppendUnit(out, u'\n');
  size_t skipped = 0;
  for (const std::u16string& path : paths) {
    if (path.empty() || path.find(u'\n') != std::u16string::npos) {
      ++skipped;
      continue;
    }
    for (char16_t unit : path) AppendUnit(out, unit);
    AppendUnit(out, u'\n');
  }
  if (leftOut) *leftOut = skipped;
  return out;
}

LaunchResult StartManagerWith(const std::string& program, std::string bytes,
                              com::ModuleCount* module) {
  auto child = std::make_unique<platform::PipedChild>();
  if (!child->Start(program)) {
    return child->startFailure() == platform::PipedChild::StartFailure::kPipe
               ? LaunchResult::kPipeFailed
               : LaunchResult::kStartFailed;
  }
  if (bytes.size() > child->InputCapacity()) {
    try {
      WriteLater(std::move(child), std::move(bytes), module);
    } catch (...) {
      // No thread could be had: the child's pipe has been closed with nothing written, and the
      // manager reports its empty input itself.
    }
    return LaunchResult::kStarted;
  }
  child->Write(bytes.data(), bytes.size());
  return child->CloseInput() ? LaunchResult::kStarted : LaunchResult::kCloseFailed;
}

}  // namespace velmo::shellext
