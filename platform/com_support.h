// Reusable pieces for authors of components: a connection point, error reporting, and the
// registration keys of an in-process class. The object base, class factories and the module
// lock count are in platform/com_object.h (included here).
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/com_object.h"

namespace velmo::com {

// ---- Connection points -----------------------------------------------------------------

// A connection point embedded in a connectable object. Its reference count is its owner's
// (AddRef and Release go to the owning container), so it lives exactly as long as the owner.
// Advise keeps a reference to each sink (obtained by asking the sink for the source
// interface) until Unadvise or the owner's end.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(REFIID sourceIid, IConnectionPointContainer* owner);
  ~ConnectionPoint();  // releases every sink still connected
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  // The sinks connected now, each held by the returned pointers (for firing events).
  std::vector<ComPtr<IUnknown>> Sinks() const;
  size_t ConnectionCount() const;
  const IID& SourceIid() const { return iid_; }

 private:
  IID iid_;
  IConnectionPointContainer* owner_;
  mutable std::mutex mutex_;
  std::vector<CONNECTDATA> connections_;
  uint32_t nextCookie_ = 1;
};

// An enumerator over the given connection points (each AddRef'd while the enumerator lives),
// for IConnectionPointContainer::EnumConnectionPoints.
HRESULT CreateConnectionPointEnumerator(const std::vector<IConnectionPoint*>& points,
                                        IEnumConnectionPoints** out);

// IConnectionPointContainer::FindConnectionPoint over an object's points: the point whose
// source interface is `riid` (AddRef'd), or CONNECT_E_NOCONNECTION.
HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID riid,
                              IConnectionPoint** out);

// ---- Errors ----------------------------------------------------------------------------

// Creates an error-info object (interface GUID_NULL, the given source and description),
// installs it for the calling thread with SetErrorInfo and returns `hr`.
HRESULT ReportError(const char16_t* source, const char16_t* description, HRESULT hr);

// ---- Registration ----------------------------------------------------------------------

// The registry entries of one in-process class in the classes hive:
//   <progId>                      default = description, CLSID = {clsid}
//   <versionIndependentProgId>    default = description, CLSID = {clsid}, CurVer = <progId>
//   CLSID\{clsid}                 default = description, ProgID, VersionIndependentProgID,
//                                 Programmable (empty key), InprocServer32 (default = library
//                                 path, ThreadingModel), TypeLib (default = {libid})
struct ClassRegistration {
  CLSID clsid = GUID_NULL;
  std::string description;
  std::string progId;                    // e.g. "Velmo.Converter.1"; empty: none
  std::string versionIndependentProgId;  // e.g. "Velmo.Converter"; empty: none
  std::string libraryPath;               // absolute path of the server library
  std::string threadingModel = "Apartment";
  std::optional<GUID> typeLib;
  bool programmable = true;
};

// Writes the entries in one replacement of the hive file. SELFREG_E_CLASS when the hive
// cannot be written, E_INVALIDARG when the library path is not absolute.
HRESULT RegisterInprocClass(const ClassRegistration& registration);
// Removes the ProgID keys and CLSID\{clsid} (never CLSID itself). S_OK when they are gone.
HRESULT UnregisterInprocClass(const ClassRegistration& registration);
// The same for every class of a library: registration stops at the first failure and returns
// it; removal goes through all of them and returns the last failure (S_OK when all are gone).
HRESULT RegisterInprocClasses(std::span<const ClassRegistration> registrations);
HRESULT UnregisterInprocClasses(std::span<const ClassRegistration> registrations);

// A type library entry: TypeLib\{libid}\<version> default = name, with 0\linux64 = path,
// FLAGS = "0" and HELPDIR = the folder of the path.
struct TypeLibRegistration {
  GUID libid = GUID_NULL;
  std::string version = "1.0";
  std::string name;
  std::string libraryPath;
};
HRESULT RegisterTypeLibrary(const TypeLibRegistration& registration);
// Removes TypeLib\{libid}\<version>, and TypeLib\{libid} when no other version is left.
HRESULT UnregisterTypeLibrary(const GUID& libid, std::string_view version);

}  // namespace velmo::com
