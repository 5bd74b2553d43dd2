// The connection point of connectable objects and the enumerators it hands out.
#include <utility>

#include "platform/com_support.h"

namespace velmo::com {
namespace {

// How the enumerators hold their items.
struct ConnectionRefs {
  // Connections with a null sink are passed over when taking or dropping references.
  static void AddRef(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->AddRef();
  }
  static void Release(CONNECTDATA& c) {
    if (c.pUnk) c.pUnk->Release();
  }
};
// Calls points without a null check; CreateConnectionPointEnumerator skips null points before
// handing them over.
struct PointRefs {
  static void AddRef(IConnectionPoint*& p) { p->AddRef(); }
  static void Release(IConnectionPoint*& p) { p->Release(); }
};

using ConnectionEnumerator =
    Enumerator<IEnumConnections, IID_IEnumConnections, CONNECTDATA, ConnectionRefs>;
using PointEnumerator =
    Enumerator<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*, PointRefs>;

}  // namespace

ConnectionPoint::ConnectionPoint(REFIID sourceIid, IConnectionPointContainer* owner)
    : iid_(sourceIid), owner_(owner) {}

ConnectionPoint::~ConnectionPoint() {
  std::vector<CONNECTDATA> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sinks are taken out under the lock and released after it, as in Unadvise, since a release
    // may call back into this point.
    connections.swap(connections_);
  }
  for (CONNECTDATA& c : connections) c.pUnk->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  return AnswerQuery<Facet<IConnectionPoint, IID_IConnectionPoint>>(this, riid, ppv);
}

// Reference counting belongs to the owner; without an owner both calls return 1 and count nothing.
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
  // Cleared first so every failure leaves the cookie at 0, a value never handed out.
  if (cookie) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  IUnknown* held = nullptr;
  // The stored pointer is the one the sink returns for the source interface, holding the reference
  // that query added.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) || held == nullptr) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter starts at 1 and wraps to 0 after 0xFFFFFFFF cookies, which then stops any further
  // connection.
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
    // The first connection with the cookie is removed; an unknown cookie leaves the list as it
    // was.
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
    // Each copied sink gets its own reference under the lock, so the enumerator keeps them alive
    // even if Unadvise runs meanwhile.
    copy = connections_;
    for (CONNECTDATA& c : copy) c.pUnk->AddRef();
  }
  return ConnectionEnumerator::Create(std::move(copy), out);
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
  return PointEnumerator::Create(std::move(held), out);
}

HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID riid,
                              IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (ConnectionPoint* point : points) {
    // The first point with the requested source interface wins, and its AddRef reaches the owning
    // object.
    if (point != nullptr && point->SourceIid() == riid) {
      point->AddRef();
      *out = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace velmo::com
