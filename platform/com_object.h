// The base of every component class: reference counting, QueryInterface over a list of
// interfaces, the module lock count, creation through a class factory, and one enumerator
// template (used by the connection points).
//
// Writing a component:
//
//   ModuleCount g_module;  // one per library: live objects and server locks
//
//   class Calc final : public com::Object<com::Facet<ICalc, kIidCalc>,  // first: IUnknown too
//                                         com::Facet<ISupportErrorInfo, IID_ISupportErrorInfo>> {
//    public:
//     Calc() : Object(&g_module) {}  // the object holds a module lock while it lives
//     HRESULT Add(...) override;     // only the interfaces' own methods
//    private:
//     ~Calc() override = default;    // objects end through Release
//   };
//
//   // A facet may answer more identifiers than its own (a dual interface answers IDispatch):
//   //   com::Facet<IVelmoConverter, IID_IVelmoConverter, IID_IDispatch>
//
//   constexpr com::ClassEntry kClasses[] = {{&kClsid, &com::CreateInstance<Calc>}};
//   extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
//     return com::GetClassObject(kClasses, g_module, clsid, riid, ppv);
//   }
//   extern "C" HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
//
// A new object starts with one reference, which its creator hands on or releases.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace velmo::com {

// ---- Module lifetime -------------------------------------------------------------------

// Counts the live objects and server locks of one component library, for DllCanUnloadNow.
class ModuleCount {
 public:
  void Lock() { ++count_; }
  void Unlock() { --count_; }
  long Count() const { return count_.load(); }
  // S_OK when nothing is alive, S_FALSE otherwise.
  HRESULT CanUnloadNow() const { return count_.load() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> count_{0};
};

// ---- Interfaces of an object -----------------------------------------------------------

// One interface an object implements, the identifier it answers to, and any further
// identifiers answered by the same pointer.
template <class Interface, const IID& Iid, const IID&... Also>
struct Facet {
  using Type = Interface;
  static bool Answers(REFIID riid) { return riid == Iid || ((riid == Also) || ...); }
};

// QueryInterface over a list of facets: IUnknown and the first facet's identifiers give the
// first facet's pointer; AddRef goes to `self`. For classes that count references their own
// way (a connection point counts on its owner); others derive from Object below.
template <class First, class... Rest, class Self>
HRESULT AnswerQuery(Self* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || First::Answers(riid)) {
    *ppv = static_cast<typename First::Type*>(self);
  } else {
    (void)((Rest::Answers(riid) && (*ppv = static_cast<typename Rest::Type*>(self), true)) || ...);
  }
  if (*ppv == nullptr) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

// Implements IUnknown for all the facets' interfaces at once.
template <class... Facets>
class Object : public Facets::Type... {
 public:
  explicit Object(ModuleCount* module = nullptr) : module_(module) {
    if (module_) module_->Lock();
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerQuery<Facets...>(this, riid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() {
    if (module_) module_->Unlock();
  }

 private:
  std::atomic<ULONG> refs_{1};
  ModuleCount* module_;
};

// ---- Creation --------------------------------------------------------------------------

// Creates one object: `outer` is the aggregating object (or null); answers like
// IClassFactory::CreateInstance.
using CreateObjectFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// CreateInstance for a default-constructible class: refuses aggregation, and releases the new
// object when it does not answer `riid`.
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  T* object = nullptr;
  try {
    object = new T();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Hands out a class factory whose CreateInstance calls `create`; the factory and its
// LockServer calls count in `module` (which may be null).
HRESULT GetClassFactory(CreateObjectFn create, ModuleCount* module, REFIID riid, void** ppv);

// The creatable classes of a library.
struct ClassEntry {
  const CLSID* clsid;
  CreateObjectFn create;
};

// DllGetClassObject over a library's class list: the factory of `clsid`, or
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(std::span<const ClassEntry> classes, ModuleCount& module, REFCLSID clsid,
                       REFIID riid, void** ppv);

// ---- Enumerators -----------------------------------------------------------------------

// An enumerator (IEnumXxx: Next, Skip, Reset, Clone) over a snapshot of items. `Refs` says
// how an item is held: static void AddRef(Item&) and static void Release(Item&).
template <class Interface, const IID& Iid, class Item, class Refs>
class Enumerator final : public Object<Facet<Interface, Iid>> {
 public:
  // Hands out an enumerator over `items`, whose references it takes over (and releases when
  // it cannot be made).
  static HRESULT Create(std::vector<Item> items, Interface** out) {
    if (out == nullptr) {
      for (Item& item : items) Refs::Release(item);
      return E_POINTER;
    }
    *out = nullptr;
    Enumerator* made = nullptr;
    try {
      made = new Enumerator(std::move(items), 0);
    } catch (const std::bad_alloc&) {
      for (Item& item : items) Refs::Release(item);
      return E_OUTOFMEMORY;
    }
    *out = made;
    return S_OK;
  }

  HRESULT Next(uint32_t count, Item* out, uint32_t* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    uint32_t n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      Refs::AddRef(out[n]);
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    const size_t left = items_.size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<Item> copy;
    try {
      copy = items_;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (Item& item : copy) Refs::AddRef(item);
    const size_t position = position_;
    const HRESULT hr = Create(std::move(copy), out);
    if (SUCCEEDED(hr)) static_cast<Enumerator*>(*out)->position_ = position;
    return hr;
  }

 private:
  // The items move in only once the object's memory is had, so when that allocation fails
  // the caller above still holds every item and releases it.
  Enumerator(std::vector<Item>&& items, size_t position)
      : items_(std::move(items)), position_(position) {}
  ~Enumerator() override {
    for (Item& item : items_) Refs::Release(item);
  }

  std::vector<Item> items_;
  size_t position_;
};

}  // namespace velmo::com
