#include "engine/decoders/mp3_decoder_library.h"

#include <dlfcn.h>

#include <mutex>

#include "engine/core/settings.h"

namespace velmo::engine {

std::optional<Mp3DecoderFunctions> BindMp3DecoderLibrary() {
  static std::mutex mutex;
  static std::optional<Mp3DecoderFunctions> bound;
  std::lock_guard<std::mutex> lock(mutex);
  if (bound) return bound;
  const auto path = settings::MP3DecoderPath();
  if (!path || path->empty()) return std::nullopt;
  // Once bound, the library stays loaded for the life of the process.
  void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  Mp3DecoderFunctions f;
  f.init = reinterpret_cast<InitMP3Fn>(dlsym(handle, "InitMP3"));
  f.decode = reinterpret_cast<DecodeMP3Fn>(dlsym(handle, "DecodeMP3"));
  f.exit = reinterpret_cast<ExitMP3Fn>(dlsym(handle, "ExitMP3"));
  if (f.init == nullptr || f.decode == nullptr || f.exit == nullptr) {
    dlclose(handle);
    return std::nullopt;
  }
  bound = f;
  return bound;
}

}  // namespace velmo::engine
