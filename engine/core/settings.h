// Typed readers of the settings key, each with its fallback. Nothing is cached: every call
// opens the key, reads and closes it, so a change made by the options program is seen at the
// next read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmo::engine::settings {

// Per-user values (fallbacks as listed).
uint32_t TargetDirOn();     // 0
std::string TargetDir();    // "" ; a trailing '/' is added when missing and not empty
uint32_t KeepSourceOn();    // 1
uint32_t OpenFolderOn(uint32_t targetDirOnFallback);
uint32_t BeepOn();          // 1
uint32_t SortByArtist();    // 0
uint32_t SortByAlbum();     // 0
uint32_t ForceLameCBR();    // 0
uint32_t ForceWma9CBR();    // 0
uint32_t TwkMP3();          // 8
uint32_t TwkWMA();          // 15
uint32_t TwkOGG();          // 1
// Files a batch converts at once: 1 when absent or 0, at most kMaxParallelFiles.
uint32_t ParallelFiles();
inline constexpr uint32_t kMaxParallelFiles = 64;
// The remembered slider position of a target whose table row names a settings value for it
// (TwkMP3, TwkWMA, TwkOGG), with the row's default position when the value is absent;
// nullopt for targets that always start at their default.
std::optional<uint32_t> StoredSliderPosition(uint32_t formatCode);
bool WriteTwk(uint32_t formatCode, uint32_t position);  // the value named above; false: none

// Limiter level 0..3 when LimitCPUOn is non-zero and LimitCPU is 0..3; nullopt otherwise.
std::optional<uint32_t> LimiterLevel();

// Machine-wide values.
std::optional<std::string> AppPath();  // with a trailing '/'
std::string HelpFile();                // fallback: the engine library's folder + "VelmoHelp.html"
std::string HomeURL();                 // fallback: kDefaultHomeURL
std::optional<std::string> MP3EncoderPath();  // up to 1023 bytes
std::optional<std::string> MP3DecoderPath();
std::optional<std::string> MACDllPath();  // the Monkey's Audio library
uint32_t CPULimitGranularity();  // 1000 when missing or 0

// Values that stand in for the stored per-user ones for the rest of this process, for a host
// that takes them from its own command line (velmo-convert's per-run options). They are never
// written anywhere: the stored settings stay as they are. Set before a batch starts; every
// reader above answers with an override when one is set. Empty fields leave the stored value.
struct RunOverrides {
  std::optional<std::string> targetDir;       // also turns TargetDirOn on
  std::optional<uint32_t> keepSourceOn;
  std::optional<uint32_t> openFolderOn;
  std::optional<uint32_t> sortByArtist;
  std::optional<uint32_t> sortByAlbum;
  bool limiterSet = false;                    // when true, limiterLevel replaces LimiterLevel()
  std::optional<uint32_t> limiterLevel;       // 0..3, nullopt: no limit
  std::optional<uint32_t> parallelFiles;
};
void SetRunOverrides(const RunOverrides& overrides);
void ClearRunOverrides();

inline constexpr const char kDefaultHomeURL[] = "https://velmora.example.org/";

}  // namespace velmo::engine::settings
