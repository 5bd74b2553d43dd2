#include "engine/encoders/mp3_encoder_libraries.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "common/settings_keys.h"
#include "engine/core/settings.h"
#include "platform/registry.h"

namespace velmo::engine {
namespace {

constexpr char kGogoLibraryName[] = "libgogo.so";
// The INSTPATH value is read into a buffer of this many bytes.
constexpr size_t kGogoInstPathBytes = 268;

template <typename Fn>
bool Find(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  return out != nullptr;
}

std::mutex& GogoMutex() {
  static std::mutex m;
  return m;
}
void* gGogoHandle = nullptr;

}  // namespace

void* FindGogoLibrary(const std::string& fileName) {
  if (void* h = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  if (auto inst = reg::ReadText(reg::Hive::CurrentUser, velmo::settings::kGogoKey,
                                velmo::settings::kGogoInstPath, kGogoInstPathBytes)) {
    if (!inst->empty()) {
      if (void* h = dlopen(inst->c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
  }
  // AppPath already ends in '/'; the name is appended directly.
  if (auto app = settings::AppPath()) {
    const std::string path = *app + fileName;
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

std::optional<LameFunctions> BindLameLibrary() {
  static std::mutex mutex;
  static std::optional<LameFunctions> bound;
  std::lock_guard<std::mutex> lock(mutex);
  if (bound) return bound;
  const auto path = settings::MP3EncoderPath();
  if (!path || path->empty()) return std::nullopt;
  void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  LameFunctions f;
  const bool all = Find(handle, "beInitStream", f.initStream) &&
                   Find(handle, "beEncodeChunk", f.encodeChunk) &&
                   Find(handle, "beDeinitStream", f.deinitStream) &&
                   Find(handle, "beCloseStream", f.closeStream) &&
                   Find(handle, "beVersion", f.version) &&
                   Find(handle, "beWriteVBRHeader", f.writeVbrHeader);
  if (!all) {
    dlclose(handle);
    return std::nullopt;
  }
  Find(handle, "beEncodeChunkFloatS16NI", f.encodeChunkFloat);
  // Once bound, the library stays loaded for the life of the process.
  bound = f;
  return bound;
}

std::optional<GogoFunctions> BindGogoLibrary() {
  std::lock_guard<std::mutex> lock(GogoMutex());
  if (gGogoHandle == nullptr) gGogoHandle = FindGogoLibrary(kGogoLibraryName);
  if (gGogoHandle == nullptr) return std::nullopt;
  GogoFunctions f;
  const bool all = Find(gGogoHandle, "MPGE_initializeWork", f.initializeWork) &&
                   Find(gGogoHandle, "MPGE_setConfigure", f.setConfigure) &&
                   Find(gGogoHandle, "MPGE_getConfigure", f.getConfigure) &&
                   Find(gGogoHandle, "MPGE_detectConfigure", f.detectConfigure) &&
                   Find(gGogoHandle, "MPGE_processFrame", f.processFrame) &&
                   Find(gGogoHandle, "MPGE_closeCoder", f.closeCoder) &&
                   Find(gGogoHandle, "MPGE_endCoder", f.endCoder) &&
                   Find(gGogoHandle, "MPGE_getVersion", f.getVersion) &&
                   Find(gGogoHandle, "MPGE_getUnitStates", f.getUnitStates);
  Find(gGogoHandle, "MPGE_processTrack", f.processTrack);
  if (!all) {
    dlclose(gGogoHandle);
    gGogoHandle = nullptr;
    return std::nullopt;
  }
  if (f.initializeWork() != ME_NOERR) return std::nullopt;
  return f;
}

void UnloadGogoLibrary() {
  std::lock_guard<std::mutex> lock(GogoMutex());
  if (gGogoHandle != nullptr) dlclose(gGogoHandle);
  gGogoHandle = nullptr;
}

}  // namespace velmo::engine
