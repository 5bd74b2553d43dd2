// The per-user values the options dialog edits, read from and written to the settings key.
// Numbers read as 0 when missing; the list index is kept as stored (a value the list does not
// have leaves it without a selection, and no selection is written as -1).
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace velmo::options {

struct OptionsValues {
  uint32_t targetDirOn = 0;  // radio index: 0 same folder, 1 the directory
  std::string targetDir;
  bool keepSource = false;
  bool sortByArtist = false;
  bool sortByAlbum = false;
  bool limitCpuOn = false;
  int32_t limitCpu = 0;  // list index; -1 when nothing is selected
  bool beep = false;
  bool openFolder = false;
  bool shutdownWhenDone = false;
  bool forceLameCbr = false;
  bool forceWma9Cbr = false;
  bool allowReconvert = false;
};

// Paths may be as long as the system allows, not only 259 bytes.
inline constexpr size_t kTargetDirBufferBytes = 4096;

OptionsValues ReadOptions(const reg::Key& key);
// Writes the thirteen values in their fixed order; false when any write failed.
bool WriteOptions(reg::Key& key, const OptionsValues& values);

}  // namespace velmo::options
