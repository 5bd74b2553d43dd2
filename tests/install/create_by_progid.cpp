// velmo-install-probe PROGID: creates the converter through the classes hive by its ProgID, as
// a script host would, calls it once and prints the library the object came from. Used by the
// installation test against the installed hives; exits 0 only when every step worked.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/core/velmo_converter.h"
#include "platform/com.h"
#include "platform/text.h"

namespace {

// The engine library as mapped into this process.
std::string MappedEngineLibrary() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto at = line.find('/');
    if (at != std::string::npos && line.find("/libvlmconv.so", at) != std::string::npos) {
      return line.substr(at);
    }
  }
  return "";
}

int Fail(const char* step, velmo::com::HRESULT hr) {
  std::fprintf(stderr, "velmo-install-probe: %s failed (0x%08x)\n", step, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmo;
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmo-install-probe PROGID\n");
    return 2;
  }
  com::ComApartment apartment;
  if (com::FAILED(apartment.result())) return Fail("CoInitialize", apartment.result());
  const std::u16string progId = text::Utf8ToUtf16Lossy(argv[1]);
  com::CLSID clsid{};
  if (const auto hr = com::CLSIDFromProgID(progId.c_str(), &clsid); com::FAILED(hr)) {
    return Fail("CLSIDFromProgID", hr);
  }
  com::ComPtr<IVelmoConverter> converter;
  if (const auto hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                            IID_IVelmoConverter, converter.put_void());
      com::FAILED(hr)) {
    return Fail("CoCreateInstance", hr);
  }
  // A target type that does not exist is refused with the converter's own code.
  if (const auto hr = converter->Init(9); hr != kErrWrongTargetType) return Fail("Init(9)", hr);
  std::printf("%s\n", MappedEngineLibrary().c_str());
  return 0;
}
