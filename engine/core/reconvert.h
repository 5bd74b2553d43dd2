// The already-converted question, asked at most once per process through the engine's user
// interface; its answer holds for every later existing target of this process.
#pragma once

#include <string>

namespace velmo::engine {

// Called at the start of every encoder's DoOpen. True when the target must be skipped (it
// exists and the user chose "Skip All"); false to go on, after an existing target has been made
// writable and deleted when the user chose "Reconvert All".
bool ConfirmReconvert(const std::string& targetPath);

// The same question without removing anything: true when the target exists and must be
// skipped, false when nothing is there or the user chose "Reconvert All" (the job then writes
// the new target under a temporary name and lets it replace the old one only when complete).
bool AskSkipExisting(const std::string& targetPath);

// Forgets the remembered answer (tests only: the question is per process).
void ResetReconvertAnswerForTests();

}  // namespace velmo::engine

namespace velmo::engine {

// Answers the question in advance for this process (a front end's --existing option):
// true = Skip All, false = Reconvert All.
void PresetReconvertAnswer(bool skipAll);

}  // namespace velmo::engine
