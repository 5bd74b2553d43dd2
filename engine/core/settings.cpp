/*
 * Reads the converter's settings on every call, with the host's per-run overrides taking
 * precedence for the values RunOverrides carries. Per-user numbers go through UserNumber or
 * UserNumberOr, and machine-wide texts go through MachineText. Path-like texts get a trailing '/'
 * from WithTrailingSlash. SetRunOverrides replaces the overrides whole under one lock, and each
 * reader takes its own copy through Overrides(). Slider positions are found through the format
 * table, and WriteTwk is the only function here that writes to the store.
 */
#include "engine/core/settings.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "common/format_table.h"
#include "common/settings_keys.h"
#include "platform/locations.h"
#include "platform/registry.h"

namespace velmo::engine::settings {
namespace {

using reg::Hive;
namespace keys = velmo::settings;

// Texts that hold a path are read into a buffer as large as a path may be here (PATH_MAX, the
// terminating zero included), not the 260 bytes of other texts.
constexpr size_t kPathBufferBytes = PATH_MAX;

// When ReadNumber gives no value, fallback is returned in its place.
uint32_t UserNumber(const char* name, uint32_t fallback) {
  return reg::ReadNumber(Hive::CurrentUser, keys::kConverterKey, name).value_or(fallback);
}

// bufferBytes caps how long a value may be; nullopt is passed on so each caller picks its own
// fallback.
std::optional<std::string> MachineText(const char* name, size_t bufferBytes) {
  return reg::ReadText(Hive::LocalMachine, keys::kConverterKey, name, bufferBytes);
}

// Only a non-empty text not already ending in '/' changes: "" stays "", and "a/b" becomes "a/b/".
std::string WithTrailingSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

// The host's per-run overrides; read from the job and limiter threads, hence the lock.
std::mutex g_overridesMutex;
RunOverrides g_overrides;

// Returns a copy taken under the lock, so callers read its fields without holding it; two calls
// may see different sets if SetRunOverrides runs between them.
RunOverrides Overrides() {
  std::lock_guard lock(g_overridesMutex);
  return g_overrides;
}

// The override when one is set, else the stored number.
uint32_t UserNumberOr(const std::optional<uint32_t>& override, const char* name,
                      uint32_t fallback) {
  return override ? *override : UserNumber(name, fallback);
}

}  // namespace

void SetRunOverrides(const RunOverrides& overrides) {
  std::lock_guard lock(g_overridesMutex);
  g_overrides = overrides;
}

// A default RunOverrides has every optional unset and limiterSet false, so every reader falls back
// to the stored values.
void ClearRunOverrides() { SetRunOverrides(RunOverrides{}); }

uint32_t TargetDirOn() {
  // A targetDir override counts as switched on, whatever kTargetDirOn holds.
  if (Overrides().targetDir) return 1;
  return UserNumber(keys::kTargetDirOn, 0);
}

std::string TargetDir() {
  // The override path gets the same trailing '/' as the stored one; an absent stored path gives
  // "", which stays empty.
  if (auto dir = Overrides().targetDir) return WithTrailingSlash(*dir);
  auto dir = reg::ReadText(Hive::CurrentUser, keys::kConverterKey, keys::kTargetDir,
                           kPathBufferBytes);
  return WithTrailingSlash(dir.value_or(std::string()));
}

uint32_t KeepSourceOn() { return UserNumberOr(Overrides().keepSourceOn, keys::kKeepSourceOn, 1); }
// The caller's fallback is used only when there is neither an override nor a stored value.
uint32_t OpenFolderOn(uint32_t targetDirOnFallback) {
  return UserNumberOr(Overrides().openFolderOn, keys::kOpenFolderOn, targetDirOnFallback);
}
uint32_t BeepOn() { return UserNumber(keys::kBeepOn, 1); }
uint32_t SortByArtist() { return UserNumberOr(Overrides().sortByArtist, keys::kSortByArtist, 0); }
uint32_t SortByAlbum() { return UserNumberOr(Overrides().sortByAlbum, keys::kSortByAlbum, 0); }
uint32_t ParallelFiles() {
  const uint32_t n = UserNumberOr(Overrides().parallelFiles, keys::kParallelFiles, 1);
  // Applies to overrides too: 0 becomes 1, and 100 becomes kMaxParallelFiles (64).
  return std::clamp<uint32_t>(n, 1, kMaxParallelFiles);
}
uint32_t ForceLameCBR() { return UserNumber(keys::kForceLameCBR, 0); }
uint32_t ForceWma9CBR() { return UserNumber(keys::kForceWma9CBR, 0); }
// 0 only when the table row has no position value; otherwise it is the stored value or the row's
// default.
uint32_t TwkMP3() { return StoredSliderPosition(kFormatMp3).value_or(0); }
uint32_t TwkWMA() { return StoredSliderPosition(kFormatWma).value_or(0); }
uint32_t TwkOGG() { return StoredSliderPosition(kFormatOgg).value_or(0); }

std::optional<uint32_t> StoredSliderPosition(uint32_t formatCode) {
  const FormatFacts* f = FindFormat(formatCode);
  if (f == nullptr || f->positionKey == nullptr) return std::nullopt;
  return UserNumber(f->positionKey, f->defaultPosition);
}

bool WriteTwk(uint32_t formatCode, uint32_t position) {
  const FormatFacts* f = FindFormat(formatCode);
  if (f == nullptr || f->positionKey == nullptr) return false;
  const char* name = f->positionKey;
  // The engine never creates the per-user key: only an existing key is written.
  auto key = reg::Key::Open(Hive::CurrentUser, keys::kConverterKey, reg::Access::ReadWrite);
  // False when the key cannot be opened or the write fails.
  return key && key->WriteNumber(name, position);
}

std::optional<uint32_t> LimiterLevel() {
  // limiterSet decides, not limiterLevel: limiterSet with an empty limiterLevel returns nullopt
  // (no limit) without reading the store.
  if (const RunOverrides o = Overrides(); o.limiterSet) return o.limiterLevel;
  auto key = reg::Key::Open(Hive::CurrentUser, keys::kConverterKey);
  if (!key) return std::nullopt;
  uint32_t on = 0;
  uint32_t level = 0;
  // A missing or zero kLimitCPUOn means no limit, and the level is then not read.
  if (!key->ReadNumber(keys::kLimitCPUOn, on) || on == 0) return std::nullopt;
  // A level above 3, for example 4, means no limit rather than being clamped.
  if (!key->ReadNumber(keys::kLimitCPU, level) || level > 3) return std::nullopt;
  return level;
}

std::optional<std::string> AppPath() {
  auto path = MachineText(keys::kAppPath, kPathBufferBytes);
  // An empty stored path counts as absent.
  if (!path || path->empty()) return std::nullopt;
  return WithTrailingSlash(*path);
}

std::string HelpFile() {
  if (auto file = MachineText(keys::kHelpFile, kPathBufferBytes)) return *file;
  // This static's address lies in the engine's own library, so FolderOfLibraryContaining yields
  // that library's folder.
  static const int anchor = 0;
  return platform::FolderOfLibraryContaining(&anchor) + "VelmoHelp.html";
}

std::string HomeURL() {
  return MachineText(keys::kHomeURL, keys::kTextBufferBytes).value_or(kDefaultHomeURL);
}

std::optional<std::string> MP3EncoderPath() {
  return MachineText(keys::kMP3Encoder, keys::kLibraryPathBufferBytes);
}

std::optional<std::string> MP3DecoderPath() {
  return MachineText(keys::kMP3Decoder, keys::kLibraryPathBufferBytes);
}

std::optional<std::string> MACDllPath() {
  return MachineText(keys::kMACDll, keys::kLibraryPathBufferBytes);
}

uint32_t CPULimitGranularity() {
  auto g = reg::ReadNumber(Hive::LocalMachine, keys::kConverterKey, keys::kCPULimitGranularity);
  // A stored 0 falls back to 1000, the same as a missing value.
  return (g && *g != 0) ? *g : 1000;
}

}  // namespace velmo::engine::settings
