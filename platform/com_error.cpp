// Error-info objects and the per-thread slot that carries one from a failing call to its caller.
#include <new>
#include <string>

#include "platform/com.h"
#include "platform/com_object.h"

namespace velmo::com {
namespace {

// Both interfaces sit on one object, so a caller holding the ICreateErrorInfo from CreateErrorInfo
// can QueryInterface it for the IErrorInfo that SetErrorInfo takes. No module count is passed, so
// these objects never hold a library lock.
class ErrorInfo final : public Object<Facet<IErrorInfo, IID_IErrorInfo>,
                                      Facet<ICreateErrorInfo, IID_ICreateErrorInfo>> {
 public:
  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Copy(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Copy(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Copy(helpFile_, out); }
  HRESULT GetHelpContext(uint32_t* context) override {
    if (context == nullptr) return E_INVALIDARG;
    *context = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFIID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(const WCHAR* source) override { return Store(source, source_); }
  HRESULT SetDescription(const WCHAR* description) override {
    return Store(description, description_);
  }
  HRESULT SetHelpFile(const WCHAR* helpFile) override { return Store(helpFile, helpFile_); }
  HRESULT SetHelpContext(uint32_t context) override {
    helpContext_ = context;
    return S_OK;
  }

 private:
  ~ErrorInfo() override = default;

  // Each call hands out a fresh BSTR that the caller frees. An unset field yields a zero-length
  // BSTR, not null, so the result is S_OK.
  static HRESULT Copy(const std::u16string& text, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = SysAllocString(std::u16string_view(text));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // A null pointer is stored as the empty string, so a later getter still succeeds.
  static HRESULT Store(const WCHAR* text, std::u16string& field) {
    field = text ? std::u16string(text) : std::u16string();
    return S_OK;
  }

  GUID guid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
  std::u16string helpFile_;
  uint32_t helpContext_ = 0;
};

// The thread's current error info; released when the thread ends.
struct ErrorSlot {
  IErrorInfo* info = nullptr;
  ~ErrorSlot() {
    if (info) info->Release();
  }
};
thread_local ErrorSlot t_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (out == nullptr) return E_INVALIDARG;
  auto* info = new (std::nothrow) ErrorInfo();
  *out = info;
  return info ? S_OK : E_OUTOFMEMORY;
}

// The new info is AddRef'd before the old one is released, so setting the info that is already
// held does not destroy it on the way.
HRESULT SetErrorInfo(uint32_t /*reserved*/, IErrorInfo* info) {
  if (info) info->AddRef();
  IErrorInfo* old = t_error.info;
  t_error.info = info;
  if (old) old->Release();
  return S_OK;
}

// The slot's reference moves to the caller without an AddRef, so a second call in a row returns
// S_FALSE and nullptr.
HRESULT GetErrorInfo(uint32_t /*reserved*/, IErrorInfo** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = t_error.info;
  t_error.info = nullptr;
  return *out ? S_OK : S_FALSE;
}

}  // namespace velmo::com
