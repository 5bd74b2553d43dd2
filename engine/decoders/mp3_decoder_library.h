// The MP3 decoder library named by the machine hive's MP3Decoder value, bound once per
// process; a failed binding is tried again at the next open.
#pragma once

#include <optional>

#include "engine/decoders/mp3_frame_reader.h"

namespace velmo::engine {

// The three entry points, or nullopt when the value is missing, the library cannot be loaded
// or lacks one of them.
std::optional<Mp3DecoderFunctions> BindMp3DecoderLibrary();

}  // namespace velmo::engine
