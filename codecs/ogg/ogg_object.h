// Reference counting and QueryInterface for an object of this library that offers one
// interface besides IUnknown; every live object counts in the module.
#pragma once

#include <atomic>

#include "codecs/ogg/ogg_module.h"

namespace velmo::ogg {

template <class Interface, const com::IID& kIid>
class SingleInterfaceObject : public Interface {
 public:
  SingleInterfaceObject() { Module().Lock(); }
  virtual ~SingleInterfaceObject() { Module().Unlock(); }
  SingleInterfaceObject(const SingleInterfaceObject&) = delete;
  SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

  com::HRESULT QueryInterface(com::REFIID riid, void** ppv) override {
    if (ppv == nullptr) return com::E_POINTER;
    if (riid == com::IID_IUnknown || riid == kIid) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return com::S_OK;
    }
    *ppv = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override {
    const com::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<com::ULONG> refs_{1};
};

}  // namespace velmo::ogg
