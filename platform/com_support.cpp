// Error reporting and class factories for component authors.
#include <new>

#include "platform/com_support.h"

namespace velmo::com {

// Returns hr unchanged in every case, so a caller can write return ReportError(...). When no
// error-info object can be created, nothing is installed for the thread.
HRESULT ReportError(const char16_t* source, const char16_t* description, HRESULT hr) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return hr;
  create->SetGUID(GUID_NULL);
  create->SetSource(source);
  create->SetDescription(description);
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) {
    SetErrorInfo(0, info.get());
  }
  return hr;
}

namespace {

class ClassFactory final : public Object<Facet<IClassFactory, IID_IClassFactory>> {
 public:
  ClassFactory(CreateObjectFn create, ModuleCount* module)
      : Object(module), create_(create), module_(module) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
  }
  // With no module count the lock request is accepted and ignored; otherwise each request goes to
  // the module's Lock or Unlock.
  HRESULT LockServer(int32_t lock) override {
    if (module_ == nullptr) return S_OK;
    if (lock) {
      module_->Lock();
    } else {
      module_->Unlock();
    }
    return S_OK;
  }

 private:
  ~ClassFactory() override = default;

  CreateObjectFn create_;
  ModuleCount* module_;
};

}  // namespace

HRESULT GetClassFactory(CreateObjectFn create, ModuleCount* module, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (create == nullptr) return E_INVALIDARG;
  auto* factory = new (std::nothrow) ClassFactory(create, module);
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  // Drops the reference held since construction, leaving the caller's pointer as the only one;
  // when the query fails, the factory goes with it.
  factory->Release();
  return hr;
}

HRESULT GetClassObject(std::span<const ClassEntry> classes, ModuleCount& module, REFCLSID clsid,
                       REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The first entry whose clsid matches wins, and entries with a null clsid are skipped.
  for (const ClassEntry& entry : classes) {
    if (entry.clsid != nullptr && *entry.clsid == clsid) {
      return GetClassFactory(entry.create, &module, riid, ppv);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace velmo::com
