// The test component library: one class, its class factory and the four library exports.
#include "platform/com_support.h"
#include "platform/locations.h"
#include "platform/text.h"
#include "tests/platform/test_component.h"

namespace velmo::testcomponent {
namespace {

using namespace velmo::com;

// Each Calc passes this to Object in its constructor, and GetClassObject is given it too;
// DllCanUnloadNow answers from it.
ModuleCount g_module;

class Calc final : public Object<Facet<ICalc, kIidCalc>,
                                 Facet<ISupportErrorInfo, IID_ISupportErrorInfo>,
                                 Facet<IConnectionPointContainer, IID_IConnectionPointContainer>> {
 public:
  Calc() : Object(&g_module) {}

  HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT Divide(int32_t a, int32_t b, int32_t* quotient) override {
    if (quotient == nullptr) return E_POINTER;
    if (b == 0) {
      // ReportError takes a char16_t source, so the ProgId is converted, and the string stays
      // alive until ReportError returns.
      const std::u16string source = text::Utf8ToUtf16Lossy(kProgId);
      // On a zero divisor *quotient is left unwritten and the caller gets kDivideByZero along with
      // error info.
      return ReportError(source.c_str(), kDivideByZeroText, kDivideByZero);
    }
    *quotient = a / b;
    return S_OK;
  }
  HRESULT Notify(int32_t value) override {
    // With no connected sinks the loop makes no calls and Notify still returns S_OK; the cast
    // takes each sink to be an ICalcEvents.
    for (const ComPtr<IUnknown>& sink : point_.Sinks()) {
      static_cast<ICalcEvents*>(sink.get())->OnValue(value);
    }
    return S_OK;
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    // Only ICalc, the interface whose Divide reports error info, answers S_OK here.
    return riid == kIidCalc ? S_OK : S_FALSE;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    // Passing {&point_} in this call and in FindConnectionPoint makes point_ the object's single
    // connection point.
    return CreateConnectionPointEnumerator({&point_}, out);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    return FindConnectionPointIn({&point_}, riid, out);
  }

 private:
  // Private, so code outside Calc cannot delete it directly.
  ~Calc() override = default;

  ConnectionPoint point_{kIidEvents, this};
};

constexpr ClassEntry kClasses[] = {{&kClsid, &CreateInstance<Calc>}};

ClassRegistration Registration() {
  ClassRegistration r;
  r.clsid = kClsid;
  r.description = kDescription;
  r.progId = kProgId;
  r.versionIndependentProgId = kIndependentProgId;
  // The path is looked up from the address of a function in this library, so registration names
  // whichever file holds this code.
  r.libraryPath = platform::PathOfLibraryContaining(reinterpret_cast<const void*>(&Registration));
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
  return velmo::com::GetClassObject(velmo::testcomponent::kClasses, velmo::testcomponent::g_module,
                                    clsid, riid, ppv);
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
  // The type library is registered only after the class registration succeeds.
  if (velmo::com::FAILED(hr)) return hr;
  return velmo::com::RegisterTypeLibrary(lib);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const HRESULT hr = velmo::com::UnregisterInprocClass(velmo::testcomponent::Registration());
  const HRESULT lib = velmo::com::UnregisterTypeLibrary(velmo::testcomponent::kLibid, "1.0");
  // Both removals always run; the class's failure is reported first, otherwise the type library's
  // result.
  return velmo::com::FAILED(hr) ? hr : lib;
}
