// Fuzz entry over the Ogg Vorbis reader's open-and-read path: the input becomes an in-memory
// file (memfd) that the reader opens by path like any source, asks for its format and comments,
// reads to its end and closes. The reader is used directly, without the classes hive.
#include <cstdint>
#include <string>
#include <vector>

#include "cmake/fuzz_input_file.h"
#include "codecs/ogg/ogg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velmo::fuzz::InputFile file(data, size);
  if (!file.IsOpen()) return 0;
  const std::string narrow(file.Path());
  const std::u16string wide(narrow.begin(), narrow.end());
  auto* reader = new velmo::ogg::OggReader();
  if (reader->Open(wide.c_str()) == velmo::com::S_OK) {
    velmo::engine::PcmFormat format;
    reader->GetFormat(&format, 0);
    uint32_t ms = 0;
    reader->GetDuration(&ms);
    for (const char16_t* name : {u"title", u"ARTIST", u"encoder", u"date"}) {
      const velmo::com::WCHAR* value = nullptr;
      reader->GetAttribute(name, &value);
    }
    std::vector<uint8_t> buffer(65536);
    // Bounded: a fuzz input may not make the run long.
    for (int i = 0; i < 4096; ++i) {
      uint32_t got = 0;
      reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      int32_t percent = 0;
      reader->GetProgress(&percent);
      if (got == 0) break;
    }
    reader->Close();
  }
  reader->Release();
  return 0;
}
