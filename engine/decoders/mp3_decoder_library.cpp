/*
 * Loads the MP3 decoder library named in settings and binds its three entry points. The first
 * success is cached under a mutex, so concurrent opens bind it only once.
 */
#include "engine/decoders/mp3_decoder_library.h"

#include <mutex>

#include "engine/core/settings.h"
#include "platform/shared_library.h"

namespace velmo::engine {

std::optional<Mp3DecoderFunctions> BindMp3DecoderLibrary() {
  static std::mutex mutex;
  static std::optional<Mp3DecoderFunctions> bound;
  std::lock_guard<std::mutex> lock(mutex);
  if (bound) return bound;
  const auto path = settings::MP3DecoderPath();
  if (!path || path->empty()) return std::nullopt;
  platform::SharedLibrary library = platform::SharedLibrary::Open(*path);
  Mp3DecoderFunctions f;
  if (!platform::BindSymbols(library, {platform::RequiredSymbol("InitMP3", f.init),
                                       platform::RequiredSymbol("DecodeMP3", f.decode),
                                       platform::RequiredSymbol("ExitMP3", f.exit)})) {
    // Nothing is cached on failure, so the next call reads the setting and tries the load again.
    return std::nullopt;
  }
  // Once bound, the library stays loaded for the life of the process.
  library.KeepLoaded();
  bound = f;
  return bound;
}

}  // namespace velmo::engine
