/*
 * Keeps one process-wide answer to the already-converted question behind a mutex. AskSkipExisting
 * asks only for the first existing target and reuses that answer afterwards. ConfirmReconvert also
 * removes an existing target when the answer is to reconvert, and the preset and reset functions
 * set or clear the answer directly.
 */
#include "engine/core/reconvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "common/version.h"
#include "engine/ui/engine_ui.h"

namespace velmo::engine {
namespace {

constexpr char16_t kQuestion[] =
    u"The file seems to be already converted to this format. If this is a result \n"
    u"of a cancelled batch conversion, it's a good idea to skip files that were already \n"
    u"converted.\n";

struct ReconvertAnswer {
  std::mutex mutex;
  bool asked = false;
  // skipAll starts true but is read only after asked is set, either by the question or by a
  // preset.
  bool skipAll = true;
};

ReconvertAnswer& Answer() {
  static ReconvertAnswer answer;
  return answer;
}

}  // namespace

bool AskSkipExisting(const std::string& targetPath) {
  struct stat st {};
  if (lstat(targetPath.c_str(), &st) != 0) return false;  // nothing there: go on

  auto& answer = Answer();
  // The lock is held while the user is asked, so other threads wait for that single answer instead
  // of asking again.
  std::lock_guard lock(answer.mutex);
  if (!answer.asked) {
    answer.skipAll = CurrentEngineUI().AskSkipAllExisting(kVersionLiteralW, kQuestion);
    answer.asked = true;
  }
  return answer.skipAll;
}

bool ConfirmReconvert(const std::string& targetPath) {
  if (AskSkipExisting(targetPath)) return true;
  // Reconvert: make the old target writable and remove it before the encoder creates it anew.
  struct stat st {};
  if (lstat(targetPath.c_str(), &st) != 0) return false;
  // Only regular files get the owner write bit, keeping their other permission bits; unlink runs
  // on whatever lstat found.
  if (S_ISREG(st.st_mode)) chmod(targetPath.c_str(), (st.st_mode & 07777) | S_IWUSR);
  unlink(targetPath.c_str());
  return false;
}

void PresetReconvertAnswer(bool skipAll) {
  auto& answer = Answer();
  std::lock_guard lock(answer.mutex);
  answer.asked = true;
  answer.skipAll = skipAll;
}

void ResetReconvertAnswerForTests() {
  auto& answer = Answer();
  std::lock_guard lock(answer.mutex);
  answer.asked = false;
  answer.skipAll = true;
}

}  // namespace velmo::engine
