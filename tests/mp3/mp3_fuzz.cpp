// libFuzzer entry over the MP3 reader's probe and read path on an in-memory file: the frame
// finding, the probe through the decoder library, the discard and main phases with varying
// read sizes, and the tag reading on the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cmake/fuzz_input_file.h"
#include "codecs/mp3dec/mp3dec_api.h"
#include "engine/decoders/mp3_byte_source.h"
#include "engine/decoders/mp3_frame_reader.h"
#include "engine/tags/mp3_tag_file.h"

namespace {

void ReadTags(const uint8_t* data, size_t size) {
  const velmo::fuzz::InputFile file(data, size);
  if (!file.IsOpen()) return;
  velmo::tags::TagRecord record;
  velmo::tags::ReadMp3Tags(file.Descriptor(), record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo::engine;
  Mp3MemorySource source({data, size});
  Mp3FrameReader reader({InitMP3, DecodeMP3, ExitMP3}, source);
  Mp3StreamInfo info;
  if (reader.Probe(info)) {
    reader.SetDiscardBytes(static_cast<uint32_t>(info.channels) * 2 * kMp3DiscardFrames);
    // Read sizes from small to the job's block, chosen by the input's last byte.
    static const uint32_t kSizes[] = {4, 100, 4607, 4608, 9000, 65536};
    const uint32_t capacity = kSizes[size > 0 ? data[size - 1] % 6 : 0];
    std::vector<uint8_t> buffer(capacity);
    for (int i = 0; i < 100000; ++i) {
      const int32_t n = reader.Read(buffer.data(), capacity);
      if (n <= 0) break;
      if (static_cast<uint32_t>(n) > capacity || n % (info.channels * 2) != 0) __builtin_trap();
    }
    const int32_t progress = reader.Progress();
    if (progress < 0 || progress > 100) __builtin_trap();
  }
  ReadTags(data, size);
  return 0;
}
