// Reading and replacing hive files. Readers take no lock: a writer replaces the file by
// rename, so a reader sees either the old or the new text, never a half-written one. Writers
// serialise on an advisory lock (flock) held on "<hive file>.lock" next to the hive, re-read
// the file under the lock, change it, write a temporary file in the same folder, flush it to
// disk and rename it over the hive.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/hive_document.h"

namespace velmo::reg {

// Hive files larger than this are not read (a hive of this project is a few kilobytes).
inline constexpr size_t kMaxHiveBytes = 16u << 20;

enum class HiveRead { Ok, Missing, Error };
HiveRead ReadHiveFile(const std::string& file, HiveDocument& doc);

// Locks the hive, re-reads it (a missing file is an empty hive), applies `change` and, when the
// text changed, replaces the file atomically. A new file gets `newFileMode`. False when the hive
// cannot be read or written or `change` refuses; the file is then left as it was.
bool ModifyHiveFile(const std::string& file, mode_t newFileMode,
                    const std::function<bool(HiveDocument&)>& change);

}  // namespace velmo::reg
