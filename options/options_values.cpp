/*
 * Moves the options between a settings key and OptionsValues: ReadOptions reads each named value,
 * and WriteOptions writes every field back, going on past failures.
 */
#include "options/options_values.h"

#include "common/settings_keys.h"

namespace velmo::options {
namespace {
// Starts at 0 and ignores ReadNumber's result; Flag turns any non-zero number into true, e.g. 2
// reads as checked.
uint32_t Number(const reg::Key& key, const char* name) {
  uint32_t value = 0;
  key.ReadNumber(name, value);
  return value;
}
bool Flag(const reg::Key& key, const char* name) { return Number(key, name) != 0; }
}  // namespace

OptionsValues ReadOptions(const reg::Key& key) {
  using namespace settings;
  OptionsValues v;
  v.targetDirOn = Number(key, kTargetDirOn) != 0 ? 1 : 0;
  key.ReadText(kTargetDir, v.targetDir, kTargetDirBufferBytes);
  v.keepSource = Flag(key, kKeepSourceOn);
  v.sortByArtist = Flag(key, kSortByArtist);
  v.sortByAlbum = Flag(key, kSortByAlbum);
  v.limitCpuOn = Flag(key, kLimitCPUOn);
  // Cast back to signed, a stored 0xFFFFFFFF (written for an unselected list) reads as -1.
  v.limitCpu = static_cast<int32_t>(Number(key, kLimitCPU));
  v.beep = Flag(key, kBeepOn);
  v.openFolder = Flag(key, kOpenFolderOn);
  v.shutdownWhenDone = Flag(key, kShutdownWhenDone);
  v.forceLameCbr = Flag(key, kForceLameCBR);
  v.forceWma9Cbr = Flag(key, kForceWma9CBR);
  v.allowReconvert = Flag(key, kAllowReconvert);
  return v;
}

bool WriteOptions(reg::Key& key, const OptionsValues& v) {
  using namespace settings;
  bool ok = true;
  // Each write still runs after an earlier failure, because ok stands last in the &&; ok ends
  // false if any write failed.
  auto number = [&](const char* name, uint32_t value) { ok = key.WriteNumber(name, value) && ok; };
  number(kTargetDirOn, v.targetDirOn);
  ok = key.WriteText(kTargetDir, v.targetDir) && ok;
  number(kLimitCPUOn, v.limitCpuOn);
  number(kLimitCPU, static_cast<uint32_t>(v.limitCpu));
  number(kBeepOn, v.beep);
  number(kKeepSourceOn, v.keepSource);
  number(kOpenFolderOn, v.openFolder);
  number(kForceLameCBR, v.forceLameCbr);
  number(kForceWma9CBR, v.forceWma9Cbr);
  number(kShutdownWhenDone, v.shutdownWhenDone);
  number(kSortByArtist, v.sortByArtist);
  number(kSortByAlbum, v.sortByAlbum);
  number(kAllowReconvert, v.allowReconvert);
  return ok;
}

}  // namespace velmo::options
