// Helpers of the WMA tests: the reader component created the way the engine creates it, reading
// it to its end, threads of the process counted, and ASF bytes changed for damaged inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "wma/wma9_reader_api.h"

namespace velmo::wmatest {

// A reader for one test, created from the classes hive; COM is initialised while it lives.
struct Reader {
  Reader() { com::CoCreateInstance(wma::CLSID_Wma9Reader, nullptr, com::CLSCTX_ALL, wma::IID_IWma9Reader, object.put_void()); }
  com::ComApartment apartment;
  com::ComPtr<wma::IWma9Reader> object;
  wma::IWma9Reader* operator->() const { return object.get(); }
};

// Everything a reader delivers until a read gives 0 bytes; `status` is that read's status.
struct ReadResult {
  std::vector<uint8_t> pcm;
  com::HRESULT status = com::S_OK;
  uint32_t lastProgress = 0;
  bool progressMonotonic = true;
  int reads = 0;
};
ReadResult ReadAll(wma::IWma9Reader* reader, uint32_t capacity = 65536);

std::u16string Wide(const std::string& s);

// The number of threads of this process.
int ThreadCount();

// The attribute as UTF-8 (the text freed), with the status of the query; "<null>" for none.
struct Attribute {
  com::HRESULT status;
  std::string text;
};
Attribute GetAttribute(wma::IWma9Reader* reader, const char16_t* name);

// Overwrites the first occurrence of the 16 bytes of `from` (an ASF object identifier, as
// stored) with `to`; false when `from` does not occur.
bool ReplaceGuid(std::vector<uint8_t>& bytes, const com::GUID& from, const com::GUID& to);

}  // namespace velmo::wmatest
