// The connection point of connectable objects and the enumerators it hands out.
#include <new>

#include "platform/com_support.h"

namespace velmo::com {
namespace {

// Reference counting shared by the enumerators below.
template <class Interface>
class Enumerator : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == OwnIid()) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Enumerator() = default;
  virtual const IID& OwnIid() const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

class ConnectionEnumerator final : public Enumerator<IEnumConnections> {
 public:
  // Takes over the references held by `items`.
  ConnectionEnumerator(std::vector<CONNECTDATA> items, size_t position)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    uint32_t n = 0;
    while (n < count && position_ < items_.size()) {
      out[n] = items_[position_++];
      if (out[n].pUnk) out[n].pUnk->AddRef();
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
  HRESULT Clone(IEnumConnections** out) override {
    if (out == nullptr) return E_POINTER;
    std::vector<CONNECTDATA> copy = items_;
    for (CONNECTDATA& c : copy) {
      if (c.pUnk) c.pUnk->AddRef();
    }
    *out = new (std::nothrow) ConnectionEnumerator(std::move(copy), position_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~ConnectionEnumerator() override {
    for (CONNECTDATA& c : items_) {
      if (c.pUnk) c.pUnk->Release();
    }
  }
  const IID& OwnIid() const override { return IID_IEnumConnections; }

  std::vector<CONNECTDATA> items_;
  size_t position_;
};

class PointEnumerator final : public Enumerator<IEnumConnectionPoints> {
 public:
  // Takes over the references held by `points`.
  PointEnumerator(std::vector<IConnectionPoint*> points, size_t position)
      : points_(std::move(points)), position_(position) {}

  HRESULT Next(uint32_t count, IConnectionPoint** out, uint32_t* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    uint32_t n = 0;
    while (n < count && position_ < points_.size()) {
      out[n] = points_[position_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    const size_t left = points_.size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    if (out == nullptr) return E_POINTER;
    for (IConnectionPoint* p : points_) p->AddRef();
    *out = new (std::nothrow) PointEnumerator(points_, position_);
    if (*out == nullptr) {
      for (IConnectionPoint* p : points_) p->Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  ~PointEnumerator() override {
    for (IConnectionPoint* p : points_) p->Release();
  }
  const IID& OwnIid() const override { return IID_IEnumConnectionPoints; }

  std::vector<IConnectionPoint*> points_;
  size_t position_;
};

}  // namespace

ConnectionPoint::ConnectionPoint(REFIID sourceIid, IConnectionPointContainer* owner)
    : iid_(sourceIid), owner_(owner) {}

ConnectionPoint::~ConnectionPoint() {
  std::vector<CONNECTDATA> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (CONNECTDATA& c : connections) c.pUnk->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return owner_ ? owner_->AddRef() : 1; }

ULONG ConnectionPoint::Release() { return owner_ ? owner_->Release() : 1; }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = owner_;
  if (owner_ == nullptr) return E_UNEXPECTED;
  owner_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (cookie) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  IUnknown* held = nullptr;
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) || held == nullptr) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (nextCookie_ == 0) {  // every cookie handed out once: refuse rather than repeat one
    held->Release();
    return CONNECT_E_ADVISELIMIT;
  }
  const uint32_t c = nextCookie_++;
  connections_.push_back(CONNECTDATA{held, c});
  *cookie = c;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->dwCookie == cookie) {
        sink = it->pUnk;
        connections_.erase(it);
        break;
      }
    }
  }
  if (sink == nullptr) return CONNECT_E_NOCONNECTION;
  sink->Release();  // outside the lock: the sink's release may call back into this point
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<CONNECTDATA> copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = connections_;
    for (CONNECTDATA& c : copy) c.pUnk->AddRef();
  }
  *out = new (std::nothrow) ConnectionEnumerator(copy, 0);
  if (*out == nullptr) {
    for (CONNECTDATA& c : copy) c.pUnk->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ComPtr<IUnknown>> sinks;
  sinks.reserve(connections_.size());
  for (const CONNECTDATA& c : connections_) sinks.emplace_back(c.pUnk);
  return sinks;
}

size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

HRESULT CreateConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points,
                                        IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<IConnectionPoint*> held;
  for (IConnectionPoint* p : points) {
    if (p == nullptr) continue;
    p->AddRef();
    held.push_back(p);
  }
  *out = new (std::nothrow) PointEnumerator(held, 0);
  if (*out == nullptr) {
    for (IConnectionPoint* p : held) p->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace velmo::com
