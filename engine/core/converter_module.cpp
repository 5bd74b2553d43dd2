// The exports of the engine library as an in-process component server: the class object of
// the converter, unloading, and the registration entries in the classes hive.
#include "common/version.h"
#include "engine/core/converter_object.h"
#include "platform/com_support.h"
#include "platform/locations.h"

namespace {

using namespace velmo;
using com::HRESULT;

HRESULT CreateConverter(com::IUnknown* outer, com::REFIID riid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  *ppv = nullptr;
  if (outer) return com::CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) engine::ConverterObject();
  if (!object) return com::E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

com::ClassRegistration ConverterRegistration() {
  com::ClassRegistration r;
  r.clsid = CLSID_VelmoConverter;
  r.description = kConverterDescription;
  r.progId = "Velmo.Converter.1";
  r.versionIndependentProgId = "Velmo.Converter";
  r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&CreateConverter));
  r.threadingModel = "Apartment";
  r.typeLib = LIBID_VLMCONVLib;
  return r;
}

com::TypeLibRegistration TypeLibrary() {
  com::TypeLibRegistration t;
  t.libid = LIBID_VLMCONVLib;
  t.version = "1.0";
  t.name = "VLMCONVLib";
  t.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&CreateConverter));
  return t;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(com::REFCLSID clsid,
                                                                 com::REFIID riid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_VelmoConverter) return com::CLASS_E_CLASSNOTAVAILABLE;
  return com::GetClassFactory(&CreateConverter, &engine::ConverterObject::Module(), riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return engine::ConverterObject::Module().CanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const HRESULT hr = com::RegisterInprocClass(ConverterRegistration());
  if (com::FAILED(hr)) return hr;
  return com::RegisterTypeLibrary(TypeLibrary());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const HRESULT hr = com::UnregisterInprocClass(ConverterRegistration());
  const HRESULT typeLib = com::UnregisterTypeLibrary(LIBID_VLMCONVLib, "1.0");
  return com::FAILED(hr) ? hr : typeLib;
}

}  // extern "C"
