// The exports of the engine library as an in-process component server: the class object of
// the converter, unloading, and the registration entries in the classes hive.
#include "common/version.h"
#include "engine/core/converter_object.h"
#include "platform/com_support.h"
#include "platform/locations.h"

namespace {

using namespace velmo;
using com::HRESULT;

// GetClassObject looks up the requested class in this table, and the converter is its only entry.
constexpr com::ClassEntry kClasses[] = {
    {&CLSID_VelmoConverter, &com::CreateInstance<engine::ConverterObject>},
};

// The path of this library.
std::string LibraryPath() {
  // The address of this function identifies the loaded library that contains it, so the result is
  // the path of this engine library wherever it is installed.
  return platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&LibraryPath));
}

// Registration and unregistration both build this same description, so the entries that are
// removed match the ones that were written.
com::ClassRegistration ConverterRegistration() {
  com::ClassRegistration r;
  r.clsid = CLSID_VelmoConverter;
  r.description = kConverterDescription;
  r.progId = "Velmo.Converter.1";
  r.versionIndependentProgId = "Velmo.Converter";
  r.libraryPath = LibraryPath();
  r.threadingModel = "Apartment";
  r.typeLib = LIBID_VLMCONVLib;
  return r;
}

com::TypeLibRegistration TypeLibrary() {
  com::TypeLibRegistration t;
  t.libid = LIBID_VLMCONVLib;
  t.version = "1.0";
  t.name = "VLMCONVLib";
  t.libraryPath = LibraryPath();
  return t;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(com::REFCLSID clsid,
                                                                 com::REFIID riid, void** ppv) {
  return com::GetClassObject(kClasses, engine::ConverterObject::Module(), clsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // The shared module count, which every ConverterObject is also given, decides whether unloading
  // is allowed.
  return engine::ConverterObject::Module().CanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const HRESULT hr = com::RegisterInprocClass(ConverterRegistration());
  // The type library is registered only after the class registration has succeeded, and its result
  // then becomes the overall result.
  if (com::FAILED(hr)) return hr;
  return com::RegisterTypeLibrary(TypeLibrary());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const HRESULT hr = com::UnregisterInprocClass(ConverterRegistration());
  // Both removals are attempted in every case. A class failure is reported ahead of the type
  // library's result.
  const HRESULT typeLib = com::UnregisterTypeLibrary(LIBID_VLMCONVLib, "1.0");
  return com::FAILED(hr) ? hr : typeLib;
}

}  // extern "C"
