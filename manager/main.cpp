// VelmoMgr: runs one conversion batch in a process of its own. It reads the hand-off from its
// standard input, creates the converter component, feeds it and lets it ask for the quality,
// convert and finish.
#include <unistd.h>

#include <cstdint>

#include "engine/core/velmo_converter.h"
#include "manager/handoff.h"
#include "manager/message_box.h"
#include "platform/com.h"

namespace {

using namespace velmo;
using com::HRESULT;

// Exit statuses keep the low eight bits of the HRESULT: E_FAIL leaves as 5.
constexpr int kExitFail = static_cast<int>(static_cast<uint32_t>(com::E_FAIL) & 0xFF);

int Run() {
  const manager::HandOff handOff = manager::ReadHandOff(STDIN_FILENO);

  const HRESULT init = com::CoInitialize(nullptr);
  if (init != com::S_OK && init != com::S_FALSE) {
    manager::ShowError("Internal error #1401. Cannot initialize COM library.");
    return kExitFail;
  }
  struct Uninit {
    ~Uninit() { com::CoUninitialize(); }
  } uninit;

  com::ComPtr<IVelmoConverter> converter;
  const HRESULT created = com::CoCreateInstance(CLSID_VelmoConverter, nullptr,
                                                com::CLSCTX_INPROC_SERVER, IID_IVelmoConverter,
                                                converter.put_void());
  if (com::FAILED(created) || !converter) {
    manager::ShowError(created == com::REGDB_E_CLASSNOTREG
                           ? "Internal error #1402. Engine is not correctly installed.\n"
                             "Please reinstall Velmora Audio Converter."
                           : "Internal error #1403. Cannot initialize engine.");
    return kExitFail;
  }

  if (com::FAILED(converter->Init(static_cast<uint32_t>(handOff.target)))) {
    manager::ShowError("Internal error #1404. Cannot initialize engine.");
    return kExitFail;
  }
  for (const auto& path : handOff.paths) {
    com::Bstr bstr(path);
    converter->AddSourceFile(bstr.get());  // a vanished path is simply dropped
  }

  const HRESULT query = converter->QuerySettings();
  if (query == com::S_OK) {
    converter->Convert();
    converter->Shutdown();
    return 0;
  }
  if (query != com::S_FALSE) manager::ShowError("Internal error #1405. Cannot query settings.");
  return kExitFail;
}

}  // namespace

int main() { return Run(); }
