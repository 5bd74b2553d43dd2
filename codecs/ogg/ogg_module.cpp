// The exports of the Ogg Vorbis component library: the class objects of the reader and the
// writer, unloading, and their registration in the classes hive.
#include <array>
#include <vector>

#include "codecs/ogg/ogg_module.h"
#include "codecs/ogg/ogg_reader.h"
#include "codecs/ogg/ogg_vorbis_api.h"
#include "codecs/ogg/ogg_writer.h"
#include "platform/com_support.h"
#include "platform/locations.h"

namespace velmo::ogg {
namespace {

// Table that DllGetClassObject searches to map a class id to the factory that creates it.
constexpr com::ClassEntry kClasses[] = {
    {&CLSID_OggReader, &com::CreateInstance<OggReader>},
    {&CLSID_OggWriter, &com::CreateInstance<OggWriter>},
};

// How each class is entered in the classes hive.
struct OggClass {
  const com::CLSID& clsid;
  const char* description;
  const char* progId;
  const char* versionIndependentProgId;
};

// Hive entries for the same two classes as kClasses.
const std::array<OggClass, 2> kRegistrations{{
    {CLSID_OggReader, "Velmora Ogg Vorbis Reader", "Velmo.OggReader.1", "Velmo.OggReader"},
    {CLSID_OggWriter, "Velmora Ogg Vorbis Writer", "Velmo.OggWriter.1", "Velmo.OggWriter"},
}};

std::vector<com::ClassRegistration> Registrations() {
  std::vector<com::ClassRegistration> all;
  for (const OggClass& c : kRegistrations) {
    com::ClassRegistration r;
    r.clsid = c.clsid;
    r.description = c.description;
    r.progId = c.progId;
    r.versionIndependentProgId = c.versionIndependentProgId;
    // The address of Module, which lives in this library, locates the loaded library file that the
    // hive entry names.
    r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&Module));
    r.threadingModel = "Both";
    r.programmable = false;
    all.push_back(std::move(r));
  }
  return all;
}

}  // namespace

// One shared counter, created on first use, that GetClassObject is handed and that DllCanUnloadNow
// consults.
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
  return com::GetClassObject(ogg::kClasses, ogg::Module(), clsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ogg::Module().CanUnloadNow(); }

// Registration and unregistration both build their list from Registrations, so they act on the
// same entries.
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return com::RegisterInprocClasses(ogg::Registrations());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return com::UnregisterInprocClasses(ogg::Registrations());
}

}  // extern "C"
