// Per-thread initialisation, class look-up through the classes hive and in-process server
// loading.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/shared_library.h"
#include "platform/text.h"

namespace velmo::com {
namespace {

thread_local int t_initCount = 0;

// Longest text read from the classes hive (paths of server libraries).
constexpr size_t kClassTextBytes = 4096;

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

// Server libraries stay loaded for the life of the process: objects and class factories they
// handed out may outlive any caller's view of them.
// The table is never destroyed, so the libraries in it are never unloaded.
struct LoadedServers {
  std::mutex mutex;
  std::map<std::string, platform::SharedLibrary> libraries;
};
LoadedServers& Servers() {
  static auto* servers = new LoadedServers();
  return *servers;
}

HRESULT LoadServer(const std::string& path, const platform::SharedLibrary*& library) {
  LoadedServers& servers = Servers();
  std::lock_guard<std::mutex> lock(servers.mutex);
  auto it = servers.libraries.find(path);
  if (it == servers.libraries.end()) {
    platform::SharedLibrary loaded = platform::SharedLibrary::Open(path);
    if (!loaded.IsLoaded()) return CO_E_SERVERLOADFAILED;
    it = servers.libraries.emplace(path, std::move(loaded)).first;
  }
  library = &it->second;
  return S_OK;
}

bool ProgIdKey(const WCHAR* progId, std::string& key) {
  if (progId == nullptr || progId[0] == 0) return false;
  const auto narrow = text::Utf16ToUtf8(progId);
  if (!narrow || narrow->find('\\') != std::string::npos) return false;
  key = *narrow;
  return true;
}

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* /*reserved*/, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;

  const auto path =
      reg::ReadText(reg::Hive::ClassesRoot, ClassKey(clsid) + "\\InprocServer32", "", kClassTextBytes);
  if (!path || path->empty() || (*path)[0] != '/') return REGDB_E_CLASSNOTREG;

  const platform::SharedLibrary* library = nullptr;
  const HRESULT hr = LoadServer(*path, library);
  if (FAILED(hr)) return hr;
  const auto getClassObject = library->Function<DllGetClassObjectFn>("DllGetClassObject");
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  try {
    return getClassObject(clsid, riid, ppv);
  } catch (...) {
    // A server that throws across its export is a broken server, not a reason to crash.
    *ppv = nullptr;
    return E_UNEXPECTED;
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CLSIDFromProgID(const WCHAR* progId, CLSID* out) {
  if (progId == nullptr || out == nullptr) return E_INVALIDARG;
  std::string key;
  if (!ProgIdKey(progId, key)) return CO_E_CLASSSTRING;
  // A braced CLSID stands for itself.
  if (GuidFromString(key, *out)) return S_OK;
  // Follow CurVer from a version-independent ProgID that has no CLSID of its own; a chain of
  // CurVer links is followed a few steps at most, so a loop in the hive cannot hang the caller.
  for (int step = 0; step < 8; ++step) {
    if (const auto clsid = reg::ReadText(reg::Hive::ClassesRoot, key + "\\CLSID", "")) {
      return GuidFromString(*clsid, *out) ? S_OK : CO_E_CLASSSTRING;
    }
    const auto current = reg::ReadText(reg::Hive::ClassesRoot, key + "\\CurVer", "");
    if (!current || current->empty() || current->find('\\') != std::string::npos) break;
    key = *current;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, WCHAR** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  const auto progId = reg::ReadText(reg::Hive::ClassesRoot, ClassKey(clsid) + "\\ProgID", "");
  if (!progId || progId->empty()) return REGDB_E_CLASSNOTREG;
  const std::u16string wide = text::Utf8ToUtf16Lossy(*progId);
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *out = copy;
  return S_OK;
}

}  // namespace velmo::com
