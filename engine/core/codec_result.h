// The results decoders and encoders give the job, by name. The virtual operations keep
// returning plain ints; these are the values they use.
#pragma once

#include <cstdint>

namespace velmo::engine {

// Open, DoSetFormat, DoSetTagData, DoClose.
inline constexpr int kCodecOk = 0;
inline constexpr int kCodecFailed = -1;
// Encoder Open only: the target exists and the user chose to skip it; it stays as it is.
inline constexpr int kCodecSkipped = -2;

// DoRead: a positive count is the bytes placed in the buffer.
inline constexpr int32_t kReadEnd = 0;
inline constexpr int32_t kReadFailed = -1;
// DoWrite: any other value is success.
inline constexpr int32_t kWriteFailed = -1;

}  // namespace velmo::engine
