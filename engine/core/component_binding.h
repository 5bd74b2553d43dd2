// One outside component used for one file: COM initialised on the calling thread, the object
// created from the classes hive, and both undone in reverse order (the object released, then
// COM uninitialised) by Release or the destructor.
#pragma once

#include "platform/com.h"

namespace velmo::engine {

template <class Interface>
class ComponentBinding {
 public:
  ComponentBinding() = default;
  ~ComponentBinding() { Release(); }
  ComponentBinding(const ComponentBinding&) = delete;
  ComponentBinding& operator=(const ComponentBinding&) = delete;

  // Initialises COM and creates the object; false (with nothing left held) on failure.
  bool Create(const com::CLSID& clsid, const com::IID& iid) {
    Release();
    initialised_ = com::SUCCEEDED(com::CoInitialize(nullptr));
    if (!initialised_) return false;
    if (com::FAILED(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, iid, object_.put_void())) ||
        !object_) {
      Release();
      return false;
    }
    return true;
  }

  void Release() {
    object_.reset();
    if (initialised_) com::CoUninitialize();
    initialised_ = false;
  }

  Interface* get() const { return object_.get(); }
  Interface* operator->() const { return object_.get(); }
  explicit operator bool() const { return static_cast<bool>(object_); }

 private:
  com::ComPtr<Interface> object_;
  bool initialised_ = false;
};

}  // namespace velmo::engine
