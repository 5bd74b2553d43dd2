// The exports of the Ogg Vorbis component library: the class objects of the reader and the
// writer, unloading, and their registration in the classes hive.
#include <array>

#include "codecs/ogg/ogg_module.h"
#include "codecs/ogg/ogg_vorbis_api.h"
#include "platform/locations.h"

namespace velmo::ogg {
namespace {

struct OggClass {
  const com::CLSID& clsid;
  com::CreateObjectFn create;
  const char* description;
  const char* progId;
  const char* versionIndependentProgId;
};

const std::array<OggClass, 2> kClasses{{
    {CLSID_OggReader, &CreateOggReader, "Velmora Ogg Vorbis Reader", "Velmo.OggReader.1", "Velmo.OggReader"},
    {CLSID_OggWriter, &CreateOggWriter, "Velmora Ogg Vorbis Writer", "Velmo.OggWriter.1", "Velmo.OggWriter"},
}};

com::ClassRegistration RegistrationOf(const OggClass& c) {
  com::ClassRegistration r;
  r.clsid = c.clsid;
  r.description = c.description;
  r.progId = c.progId;
  r.versionIndependentProgId = c.versionIndependentProgId;
  r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&CreateOggReader));
  r.threadingModel = "Both";
  r.programmable = false;
  return r;
}

}  // namespace

com::ModuleCount& Module() {
  static com::ModuleCount count;
  return count;
}

}  // namespace velmo::ogg

using velmo::com::HRESULT;
namespace com = velmo::com;
namespace ogg = velmo::ogg;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID riid,
                                                                 void** ppv) {
  if (ppv == nullptr) return com::E_POINTER;
  *ppv = nullptr;
  for (const auto& c : ogg::kClasses) {
    if (clsid == c.clsid) return com::GetClassFactory(c.create, &ogg::Module(), riid, ppv);
  }
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ogg::Module().CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  for (const auto& c : ogg::kClasses) {
    const HRESULT hr = com::RegisterInprocClass(ogg::RegistrationOf(c));
    if (com::FAILED(hr)) return hr;
  }
  return com::S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  HRESULT result = com::S_OK;
  for (const auto& c : ogg::kClasses) {
    const HRESULT hr = com::UnregisterInprocClass(ogg::RegistrationOf(c));
    if (com::FAILED(hr)) result = hr;
  }
  return result;
}

}  // extern "C"
