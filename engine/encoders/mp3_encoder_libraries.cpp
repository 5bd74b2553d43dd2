/*
 * Keeps the entry points of the two MP3 libraries resolved. The LAME-style binding is cached in a
 * function-local static under its own mutex, so a successful bind happens once and a failed one is
 * tried again on the next call. The GOGO library is held in a shared-library object that is never
 * freed, guarded by GogoMutex. BindGogoLibrary loads it only when none is loaded, and
 * UnloadGogoLibrary closes it under the same mutex. The two encoding locks are plain
 * function-local statics handed to the backends.
 */
#include "engine/encoders/mp3_encoder_libraries.h"

#include <mutex>
#include <string>

#include "common/settings_keys.h"
#include "engine/core/settings.h"
#include "platform/registry.h"
#include "platform/shared_library.h"

namespace velmo::engine {
namespace {

constexpr char kGogoLibraryName[] = "libgogo.so";
// The INSTPATH value is read into a buffer of this many bytes.
constexpr size_t kGogoInstPathBytes = 268;

std::mutex& GogoMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a library unloaded at exit could still have its encoding thread running.
platform::SharedLibrary& GogoLibrary() {
  static auto* library = new platform::SharedLibrary();
  return *library;
}

}  // namespace

platform::SharedLibrary FindGogoLibrary(const std::string& fileName) {
  // The first library that opens is returned; an empty INSTPATH value is skipped rather than
  // opened.
  if (auto found = platform::SharedLibrary::Open(fileName)) return found;
  if (auto inst = reg::ReadText(reg::Hive::CurrentUser, velmo::settings::kGogoKey,
                                velmo::settings::kGogoInstPath, kGogoInstPathBytes)) {
    if (!inst->empty()) {
      if (auto found = platform::SharedLibrary::Open(*inst)) return found;
    }
  }
  // AppPath already ends in '/'; the name is appended directly.
  if (auto app = settings::AppPath()) {
    if (auto found = platform::SharedLibrary::Open(*app + fileName)) return found;
  }
  return {};
}

std::mutex& LameStreamLock() {
  static std::mutex m;
  return m;
}

std::mutex& GogoEncodingLock() {
  static std::mutex m;
  return m;
}

std::optional<LameFunctions> BindLameLibrary() {
  static std::mutex mutex;
  static std::optional<LameFunctions> bound;
  std::lock_guard<std::mutex> lock(mutex);
  // Once a bind has succeeded, the cached copy is returned and MP3EncoderPath is never read again
  // in this process.
  if (bound) return bound;
  const auto path = settings::MP3EncoderPath();
  if (!path || path->empty()) return std::nullopt;
  platform::SharedLibrary library = platform::SharedLibrary::Open(*path);
  LameFunctions f;
  using platform::RequiredSymbol;
  const bool all = platform::BindSymbols(
      library, {RequiredSymbol("beInitStream", f.initStream),
                RequiredSymbol("beEncodeChunk", f.encodeChunk),
                RequiredSymbol("beDeinitStream", f.deinitStream),
                RequiredSymbol("beCloseStream", f.closeStream),
                RequiredSymbol("beVersion", f.version),
                RequiredSymbol("beWriteVBRHeader", f.writeVbrHeader),
                platform::OptionalSymbol("beEncodeChunkFloatS16NI", f.encodeChunkFloat)});
  // Only the required symbols decide success; a missing float entry stays null.
  if (!all) return std::nullopt;
  // Once bound, the library stays loaded for the life of the process.
  library.KeepLoaded();
  bound = f;
  return bound;
}

std::optional<GogoFunctions> BindGogoLibrary() {
  std::lock_guard<std::mutex> lock(GogoMutex());
  platform::SharedLibrary& library = GogoLibrary();
  // A library that is already loaded is reused. The symbols are looked up again on every call, but
  // the file is searched for only after an unload.
  if (!library.IsLoaded()) library = FindGogoLibrary(kGogoLibraryName);
  if (!library.IsLoaded()) return std::nullopt;
  GogoFunctions f;
  using platform::RequiredSymbol;
  const bool all = platform::BindSymbols(
      library, {RequiredSymbol("MPGE_initializeWork", f.initializeWork),
                RequiredSymbol("MPGE_setConfigure", f.setConfigure),
                RequiredSymbol("MPGE_getConfigure", f.getConfigure),
                RequiredSymbol("MPGE_detectConfigure", f.detectConfigure),
                RequiredSymbol("MPGE_processFrame", f.processFrame),
                RequiredSymbol("MPGE_closeCoder", f.closeCoder),
                RequiredSymbol("MPGE_endCoder", f.endCoder),
                RequiredSymbol("MPGE_getVersion", f.getVersion),
                RequiredSymbol("MPGE_getUnitStates", f.getUnitStates),
                platform::OptionalSymbol("MPGE_processTrack", f.processTrack)});
  if (!all) {
    // Only a library that lacks a symbol is closed here; one whose initializeWork fails stays
    // loaded, so the next call skips the search.
    library.Close();
    return std::nullopt;
  }
  if (f.initializeWork() != ME_NOERR) return std::nullopt;
  return f;
}

void UnloadGogoLibrary() {
  std::lock_guard<std::mutex> lock(GogoMutex());
  GogoLibrary().Close();
}

}  // namespace velmo::engine
