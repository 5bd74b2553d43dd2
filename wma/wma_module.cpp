// The exports of the WMA support module (libvlmwma9.so): the class objects of its components,
// unloading, and their registration scripts for the classes hive.
#include <vector>

#include "platform/com_support.h"
#include "platform/locations.h"
#include "wma/wma9_ids.h"
#include "wma/wma_module.h"
#include "wma/wma_reader.h"
#include "wma/wma_writer.h"

namespace velmo::wma {
namespace {

// One class object per component class; aggregation is refused by CreateInstance.
constexpr com::ClassEntry kClasses[] = {
    {&CLSID_Wma9Reader, &com::CreateInstance<Wma9Reader>},
    {&CLSID_Wma9Writer, &com::CreateInstance<Wma9Writer>},
};

// The registration script of one class: CLSID\{clsid} with its description and
// InprocServer32 (the module path, ThreadingModel "Apartment"); no ProgID, no type library.
struct RegistryScript {
  int id;
  const com::CLSID& clsid;
  const char* description;
};

constexpr RegistryScript kScripts[] = {
    {101, CLSID_Wma9Reader, "Wma9Reader Class"},
    {102, CLSID_Wma9Writer, "Wma9Writer Class"},
};

std::vector<com::ClassRegistration> Registrations() {
  std::vector<com::ClassRegistration> all;
  for (const RegistryScript& script : kScripts) {
    com::ClassRegistration r;
    r.clsid = script.clsid;
    r.description = script.description;
    r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&Module));
    r.threadingModel = "Apartment";
    r.programmable = false;
    all.push_back(std::move(r));
  }
  return all;
}

}  // namespace

}  // namespace velmo::wma

using velmo::com::HRESULT;
namespace com = velmo::com;
namespace wma = velmo::wma;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID riid,
                                                                 void** ppv) {
  return com::GetClassObject(wma::kClasses, wma::Module(), clsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return wma::Module().CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return com::RegisterInprocClasses(wma::Registrations());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return com::UnregisterInprocClasses(wma::Registrations());
}

}  // extern "C"
