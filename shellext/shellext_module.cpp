// The exports of the extension library as a component server: its class object, unloading,
// and the registration entries (the class, the file-manager hooks for every file, folder and
// drive, and the machine-wide approval).
#include <string>

#include "platform/com_support.h"
#include "platform/locations.h"
#include "platform/registry.h"
#include "shellext/vlm_ext.h"

namespace {

using namespace velmo;
using com::HRESULT;

constexpr com::ClassEntry kClasses[] = {
    {&shellext::CLSID_VlmExt, &com::CreateInstance<shellext::CVlmExt>},
};

constexpr char kClassDescription[] = "Velmora audio converter shell extension";
constexpr char kHandlerDescription[] = "Velmora audio converter";
// The classes whose menus and property sheets the extension joins: every file, folders, drives.
constexpr const char* kHookedClasses[] = {"*", "Directory", "Drive"};
constexpr const char* kHookKinds[] = {"ContextMenuHandlers", "PropertySheetHandlers"};
constexpr char kApprovedKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

std::string LibraryPath() {
  return platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&LibraryPath));
}

com::ClassRegistration ExtensionRegistration() {
  com::ClassRegistration r;
  r.clsid = shellext::CLSID_VlmExt;
  r.description = kClassDescription;
  r.libraryPath = LibraryPath();
  r.threadingModel = "Apartment";
  r.programmable = false;
  return r;
}

std::string Clsid() { return com::GuidToString(shellext::CLSID_VlmExt); }

bool WriteDefault(reg::Hive hive, const std::string& path, const char* text) {
  auto key = reg::Key::Create(hive, path);
  return key && key->WriteText("", text);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(com::REFCLSID clsid,
                                                                 com::REFIID riid, void** ppv) {
  return com::GetClassObject(kClasses, shellext::ExtensionModule(), clsid, riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return shellext::ExtensionModule().CanUnloadNow();
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    const HRESULT hr = com::RegisterInprocClass(ExtensionRegistration());
    if (com::FAILED(hr)) return hr;
    for (const char* cls : kHookedClasses) {
      for (const char* kind : kHookKinds) {
        const std::string path = std::string(cls) + "\\shellex\\" + kind + "\\" + Clsid();
        if (!WriteDefault(reg::Hive::ClassesRoot, path, kHandlerDescription)) {
          return com::SELFREG_E_CLASS;
        }
      }
    }
    if (!WriteDefault(reg::Hive::LocalMachine, std::string(kApprovedKey) + "\\" + Clsid(),
                      kHandlerDescription)) {
      return com::SELFREG_E_CLASS;
    }
  } catch (...) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  try {
    HRESULT result = com::UnregisterInprocClass(ExtensionRegistration());
    // Only the keys named by the class identifier go; the levels above them stay.
    for (const char* cls : kHookedClasses) {
      for (const char* kind : kHookKinds) {
        const std::string path = std::string(cls) + "\\shellex\\" + kind + "\\" + Clsid();
        if (!reg::Key::Delete(reg::Hive::ClassesRoot, path)) result = com::SELFREG_E_CLASS;
      }
    }
    if (!reg::Key::Delete(reg::Hive::LocalMachine, std::string(kApprovedKey) + "\\" + Clsid())) {
      result = com::SELFREG_E_CLASS;
    }
    return result;
  } catch (...) {
    return com::E_OUTOFMEMORY;
  }
}

}  // extern "C"
