// The test component library: one class, its class factory and the four library exports.
#include <atomic>
#include <new>

#include "platform/com_support.h"
#include "platform/locations.h"
#include "platform/text.h"
#include "tests/platform/test_component.h"

namespace velmo::testcomponent {
namespace {

using namespace velmo::com;

ModuleCount g_module;

class Calc final : public ICalc, public ISupportErrorInfo, public IConnectionPointContainer {
 public:
  Calc() { g_module.Lock(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIidCalc) {
      *ppv = static_cast<ICalc*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT Divide(int32_t a, int32_t b, int32_t* quotient) override {
    if (quotient == nullptr) return E_POINTER;
    if (b == 0) {
      const std::u16string source = text::Utf8ToUtf16Lossy(kProgId);
      return ReportError(source.c_str(), kDivideByZeroText, kDivideByZero);
    }
    *quotient = a / b;
    return S_OK;
  }
  HRESULT Notify(int32_t value) override {
    for (const ComPtr<IUnknown>& sink : point_.Sinks()) {
      static_cast<ICalcEvents*>(sink.get())->OnValue(value);
    }
    return S_OK;
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == kIidCalc ? S_OK : S_FALSE;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return CreateConnectionPointEnumerator({&point_}, out);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid != kIidEvents) return CONNECT_E_NOCONNECTION;
    *out = &point_;
    point_.AddRef();
    return S_OK;
  }

 private:
  ~Calc() { g_module.Unlock(); }

  std::atomic<ULONG> refs_{1};
  ConnectionPoint point_{kIidEvents, this};
};

HRESULT CreateCalc(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* calc = new (std::nothrow) Calc();
  if (calc == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = calc->QueryInterface(riid, ppv);
  calc->Release();
  return hr;
}

ClassRegistration Registration() {
  ClassRegistration r;
  r.clsid = kClsid;
  r.description = kDescription;
  r.progId = kProgId;
  r.versionIndependentProgId = kIndependentProgId;
  r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&CreateCalc));
  r.typeLib = kLibid;
  return r;
}

}  // namespace
}  // namespace velmo::testcomponent

using velmo::com::HRESULT;
using velmo::com::REFCLSID;
using velmo::com::REFIID;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                           void** ppv) {
  if (ppv == nullptr) return velmo::com::E_POINTER;
  *ppv = nullptr;
  if (clsid != velmo::testcomponent::kClsid) return velmo::com::CLASS_E_CLASSNOTAVAILABLE;
  return velmo::com::GetClassFactory(&velmo::testcomponent::CreateCalc,
                                     &velmo::testcomponent::g_module, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return velmo::testcomponent::g_module.CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const auto r = velmo::testcomponent::Registration();
  velmo::com::TypeLibRegistration lib;
  lib.libid = velmo::testcomponent::kLibid;
  lib.name = "VelmoTestCalcLib";
  lib.libraryPath = r.libraryPath;
  const HRESULT hr = velmo::com::RegisterInprocClass(r);
  if (velmo::com::FAILED(hr)) return hr;
  return velmo::com::RegisterTypeLibrary(lib);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const HRESULT hr = velmo::com::UnregisterInprocClass(velmo::testcomponent::Registration());
  const HRESULT lib = velmo::com::UnregisterTypeLibrary(velmo::testcomponent::kLibid, "1.0");
  return velmo::com::FAILED(hr) ? hr : lib;
}
