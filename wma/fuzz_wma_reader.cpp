// Fuzz entry over the WMA reader's open-and-read path: the input becomes an in-memory file
// (memfd) handed to OpenHandle, so the decoding layer reads it through the reader's IStream;
// then the format, the attributes, every read to the end, and Close (which must leave no thread
// behind). The reader is used directly, without the classes hive.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "cmake/fuzz_input_file.h"
#include "wma/wma_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velmo::fuzz::InputFile file(data, size);
  if (!file.IsOpen()) return 0;
  auto* reader = new velmo::wma::Wma9Reader();
  if (reader->OpenHandle(::dup(file.Descriptor())) == velmo::com::S_OK) {
    velmo::engine::PcmFormat format;
    uint32_t bitrate = 0;
    reader->GetFormat(&format, &bitrate);
    uint32_t ms = 0;
    reader->GetDuration(&ms);
    for (const char16_t* name : {u"Title", u"Author", u"WM/TrackNumber", u"WM/Track", u"WM/Year", u"IsVBR"}) {
      velmo::com::WCHAR* value = nullptr;
      reader->GetAttribute(name, &value);
      velmo::com::CoTaskMemFree(value);
    }
    std::vector<uint8_t> buffer(65536);
    // Bounded: a fuzz input may not make the run long.
    for (int i = 0; i < 4096; ++i) {
      uint32_t got = 0;
      reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      uint32_t percent = 0;
      reader->GetProgress(&percent);
      if (got == 0) break;
    }
    reader->Close();
  }
  reader->Release();
  return 0;
}
