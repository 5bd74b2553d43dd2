// The component model of the port: just what the engine, its host programs and the codec
// components use of COM. Interfaces are C++ abstract classes whose virtual functions are
// declared in the slot order of their COM originals, so an object pointer handed across a
// library boundary behaves like a COM interface pointer. No exception crosses these calls:
// every function reports an HRESULT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::com {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using WCHAR = char16_t;
using BSTR = WCHAR*;

constexpr HRESULT kHr(uint32_t v) { return static_cast<HRESULT>(v); }
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = kHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = kHr(0x80004002);
inline constexpr HRESULT E_POINTER = kHr(0x80004003);
inline constexpr HRESULT E_FAIL = kHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = kHr(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = kHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = kHr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = kHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = kHr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = kHr(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = kHr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = kHr(0x800401F3);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = kHr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = kHr(0x80040201);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = kHr(0x80020006);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = kHr(0x80020003);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = kHr(0x8002000E);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = kHr(0x80020005);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = kHr(0x8002000F);
inline constexpr HRESULT SELFREG_E_CLASS = kHr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = kHr(0x80040202);
inline constexpr HRESULT DISP_E_OVERFLOW = kHr(0x8002000A);
inline constexpr HRESULT CO_E_ERRORINDLL = kHr(0x800401F9);
// The server library named by the classes hive cannot be loaded (ERROR_MOD_NOT_FOUND).
inline constexpr HRESULT CO_E_SERVERLOADFAILED = kHr(0x8007007E);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{5E1A7C20-3B44-4D1E-9A6B-21C0F3D8E701}" form, upper-case hex, with braces.
std::string GuidToString(const GUID& g);
// Accepts the braced form (either case); false on anything else.
bool GuidFromString(std::string_view text, GUID& out);

// Class context flags of CoCreateInstance; only in-process servers exist here.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_ALL = 0x17;

// ---- Core interfaces -------------------------------------------------------------------

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
extern const IID IID_IUnknown;

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};
extern const IID IID_IClassFactory;

// ---- Strings and task memory -----------------------------------------------------------

// Length-prefixed UTF-16 string: 32-bit byte count in front of the characters, zero unit after.
BSTR SysAllocString(const WCHAR* text);
BSTR SysAllocStringLen(const WCHAR* text, uint32_t units);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR s);
uint32_t SysStringLen(BSTR s);
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : s_(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      SysFreeString(s_);
      s_ = o.s_;
      o.s_ = nullptr;
    }
    return *this;
  }
  BSTR get() const { return s_; }
  BSTR* out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  std::u16string str() const { return s_ ? std::u16string(s_, SysStringLen(s_)) : std::u16string(); }

 private:
  BSTR s_ = nullptr;
};

// ---- Automation: a small VARIANT and IDispatch -----------------------------------------

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BYREF = 0x4000,
};

struct IDispatch;
struct VARIANT {
  uint16_t vt = VT_EMPTY;
  union {
    int32_t lVal;
    uint32_t ulVal;
    int16_t boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    int32_t* plVal;
    uint32_t* pulVal;
  };
  VARIANT() : ulVal(0) {}
};
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts to the wanted type among VT_I4, VT_UI4, VT_BSTR, VT_BOOL (in place is allowed).
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, uint16_t vt);

inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;

struct DISPPARAMS {
  VARIANT* rgvarg = nullptr;  // arguments in reverse order, as in COM
  DISPID* rgdispidNamedArgs = nullptr;
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
  uint16_t wCode = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  HRESULT scode = 0;
};

struct ITypeInfo;  // never handed out here: GetTypeInfo answers E_NOTIMPL

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, const WCHAR** names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) = 0;

 protected:
  ~IDispatch() = default;
};
extern const IID IID_IDispatch;

// ---- Error information -----------------------------------------------------------------

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* context) = 0;

 protected:
  ~IErrorInfo() = default;
};
extern const IID IID_IErrorInfo;

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFIID guid) = 0;
  virtual HRESULT SetSource(const WCHAR* source) = 0;
  virtual HRESULT SetDescription(const WCHAR* description) = 0;
  virtual HRESULT SetHelpFile(const WCHAR* helpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};
extern const IID IID_ICreateErrorInfo;

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
extern const IID IID_ISupportErrorInfo;

HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// The error info is per thread; SetErrorInfo(0, nullptr) clears it; GetErrorInfo hands the
// caller the reference and clears the thread's slot (S_FALSE and nullptr when none is set).
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** out);

// ---- Connection points -----------------------------------------------------------------

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  uint32_t dwCookie;
};

struct IEnumConnections : IUnknown {
  virtual HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;

 protected:
  ~IEnumConnections() = default;
};
extern const IID IID_IEnumConnections;

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;

 protected:
  ~IConnectionPoint() = default;
};
extern const IID IID_IConnectionPoint;

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT Next(uint32_t count, IConnectionPoint** out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};
extern const IID IID_IEnumConnectionPoints;

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};
extern const IID IID_IConnectionPointContainer;

// ---- Runtime ---------------------------------------------------------------------------

// Per-thread initialisation: S_OK the first time on a thread, S_FALSE when already
// initialised; every successful call is matched by one CoUninitialize.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Finds InprocServer32 of the class in the classes hive, loads that library (dlopen, kept
// loaded) and asks its exported DllGetClassObject. REGDB_E_CLASSNOTREG when the class or its
// server path is missing; CO_E_NOTINITIALIZED without CoInitialize on this thread.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void* reserved, REFIID riid, void** ppv);
// ProgID to CLSID through the classes hive (ProgID\CLSID); CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(const WCHAR* progId, CLSID* out);
// CLSID to its ProgID (CLSID\{...}\ProgID), allocated with CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, WCHAR** out);

// Signatures of the exports of an in-process server library.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// Holds one interface reference; releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& o) {
    if (this != &o) {
      if (o.p_) o.p_->AddRef();
      reset();
      p_ = o.p_;
    }
    return *this;
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands the slot to the callee.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// RAII for CoInitialize/CoUninitialize on the current thread.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitialize(nullptr)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace velmo::com
