// Fuzz entry over the FLAC reader's open-and-read path: the input becomes an in-memory file
// (memfd), which the decoder opens by path like any source, reads to its end and closes.
#include <cstdint>
#include <vector>

#include "cmake/fuzz_input_file.h"
#include "engine/decoders/flac_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velmo::fuzz::InputFile file(data, size);
  if (!file.IsOpen()) return 0;
  {
    velmo::engine::CFLACDecoder decoder;
    if (decoder.Open(file.Path()) == 0) {
      decoder.DoGetFormat();
      decoder.DoGetTagData();
      std::vector<uint8_t> buffer(65536);
      // Bounded: a fuzz input may not make the test run for long.
      for (int i = 0; i < 4096; ++i) {
        if (decoder.DoRead(buffer.data(), static_cast<uint32_t>(buffer.size())) <= 0) break;
      }
      decoder.Close();
    }
  }
  return 0;
}
