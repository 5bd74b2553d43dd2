// Registration entries of in-process classes and type libraries in the classes hive. Each
// registration is written in one locked replacement of the hive file, so a reader never sees
// half a class.
#include "platform/com_support.h"
#include "platform/file_util.h"
#include "platform/hive_file.h"

namespace velmo::com {
namespace {

using reg::HiveDocument;
using reg::Value;

// Wraps a string as a text value, the only value type this file writes into the hive.
Value Text(std::string_view text) {
  Value v;
  v.type = Value::Type::Text;
  v.text.assign(text);
  return v;
}

// A single registry key name may not hold a backslash.
bool IsKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

// Texts stored in the hive live on one line each.
bool Storable(std::string_view text) {
  // The formatted line is thrown away; only whether the text can be formatted, under an empty
  // value name, decides if it is storable.
  std::string line;
  return HiveDocument::FormatValueLine("", Text(text), line);
}

// Checks a class registration before anything is written. The library path must start with '/',
// and each of the five strings must be storable. A non-empty ProgID or version-independent ProgID
// must be a single key name, while an empty one means that key is not written.
bool Valid(const ClassRegistration& r) {
  if (r.libraryPath.empty() || r.libraryPath[0] != '/') return false;
  for (const std::string* t : {&r.description, &r.progId, &r.versionIndependentProgId,
                               &r.libraryPath, &r.threadingModel}) {
    if (!Storable(*t)) return false;
  }
  if (!r.progId.empty() && !IsKeyName(r.progId)) return false;
  if (!r.versionIndependentProgId.empty() && !IsKeyName(r.versionIndependentProgId)) return false;
  return true;
}

// Runs change on the classes hive document so all its edits land in one replacement of the hive
// file, written with mode 0644, and returns whether that replacement succeeded.
bool ModifyClasses(const std::function<bool(HiveDocument&)>& change) {
  return reg::ModifyHiveFile(reg::HiveFile(reg::Hive::ClassesRoot), 0644, change);
}

}  // namespace

HRESULT RegisterInprocClass(const ClassRegistration& r) {
  // Validation comes first, so an invalid registration leaves the hive untouched.
  if (!Valid(r)) return E_INVALIDARG;
  const std::string clsid = GuidToString(r.clsid);
  const std::string classKey = "CLSID\\" + clsid;
  const bool ok = ModifyClasses([&](HiveDocument& doc) {
    // With progId "Velmo.Converter.1" this writes the key Velmo.Converter.1 (default =
    // description) and Velmo.Converter.1\CLSID (default = the clsid text).
    if (!r.progId.empty()) {
      doc.SetValue(r.progId, "", Text(r.description));
      doc.SetValue(r.progId + "\\CLSID", "", Text(clsid));
    }
    if (!r.versionIndependentProgId.empty()) {
      const std::string& vi = r.versionIndependentProgId;
      doc.SetValue(vi, "", Text(r.description));
      doc.SetValue(vi + "\\CLSID", "", Text(clsid));
      // CurVer is written only when both ProgIDs are given, and points the version-independent
      // name at the versioned one.
      if (!r.progId.empty()) doc.SetValue(vi + "\\CurVer", "", Text(r.progId));
    }
    doc.SetValue(classKey, "", Text(r.description));
    if (!r.progId.empty()) doc.SetValue(classKey + "\\ProgID", "", Text(r.progId));
    if (!r.versionIndependentProgId.empty()) {
      doc.SetValue(classKey + "\\VersionIndependentProgID", "", Text(r.versionIndependentProgId));
    }
    // Programmable is a key with no value, so EnsureKey creates it rather than setting anything.
    if (r.programmable) doc.EnsureKey(classKey + "\\Programmable");
    doc.SetValue(classKey + "\\InprocServer32", "", Text(r.libraryPath));
    // An empty threading model writes no ThreadingModel value under InprocServer32.
    if (!r.threadingModel.empty()) {
      doc.SetValue(classKey + "\\InprocServer32", "ThreadingModel", Text(r.threadingModel));
    }
    if (r.typeLib) doc.SetValue(classKey + "\\TypeLib", "", Text(GuidToString(*r.typeLib)));
    return true;
  });
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterInprocClass(const ClassRegistration& r) {
  // Only the key names are checked, so a registration with any library path or description can
  // remove the keys of its clsid and ProgIDs.
  if ((!r.progId.empty() && !IsKeyName(r.progId)) ||
      (!r.versionIndependentProgId.empty() && !IsKeyName(r.versionIndependentProgId))) {
    return E_INVALIDARG;
  }
  const std::string classKey = "CLSID\\" + GuidToString(r.clsid);
  HiveDocument current;
  const reg::HiveRead read = reg::ReadHiveFile(reg::HiveFile(reg::Hive::ClassesRoot), current);
  // Reading first lets a hive file that does not exist count as already clear without being
  // written; an unreadable one fails instead.
  if (read == reg::HiveRead::Missing) return S_OK;
  if (read == reg::HiveRead::Error) return SELFREG_E_CLASS;
  const bool ok = ModifyClasses([&](HiveDocument& doc) {
    if (!r.progId.empty()) doc.RemoveKey(r.progId);
    if (!r.versionIndependentProgId.empty()) doc.RemoveKey(r.versionIndependentProgId);
    doc.RemoveKey(classKey);
    return true;
  });
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterInprocClasses(std::span<const ClassRegistration> registrations) {
  // Each class is its own hive replacement, so classes before a failing one stay registered.
  for (const ClassRegistration& r : registrations) {
    const HRESULT hr = RegisterInprocClass(r);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterInprocClasses(std::span<const ClassRegistration> registrations) {
  HRESULT result = S_OK;
  for (const ClassRegistration& r : registrations) {
    const HRESULT hr = UnregisterInprocClass(r);
    // Keeps going after a failure, so result ends as the status of the last class that failed.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

HRESULT RegisterTypeLibrary(const TypeLibRegistration& r) {
  // The version must be one key name, such as "1.0", since it becomes a single key under the
  // libid.
  if (r.libraryPath.empty() || r.libraryPath[0] != '/' || !IsKeyName(r.version) ||
      !Storable(r.name) || !Storable(r.libraryPath) || !Storable(r.version)) {
    return E_INVALIDARG;
  }
  const std::string key = "TypeLib\\" + GuidToString(r.libid) + "\\" + r.version;
  // HELPDIR is taken from the folder part of the library path.
  const std::string helpDir = platform::FolderOf(r.libraryPath);
  const bool ok = ModifyClasses([&](HiveDocument& doc) {
    doc.SetValue(key, "", Text(r.name));
    doc.SetValue(key + "\\0\\linux64", "", Text(r.libraryPath));
    doc.SetValue(key + "\\FLAGS", "", Text("0"));
    doc.SetValue(key + "\\HELPDIR", "", Text(helpDir));
    return true;
  });
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterTypeLibrary(const GUID& libid, std::string_view version) {
  if (!IsKeyName(version)) return E_INVALIDARG;
  const std::string libKey = "TypeLib\\" + GuidToString(libid);
  HiveDocument current;
  const reg::HiveRead read = reg::ReadHiveFile(reg::HiveFile(reg::Hive::ClassesRoot), current);
  if (read == reg::HiveRead::Missing) return S_OK;
  if (read == reg::HiveRead::Error) return SELFREG_E_CLASS;
  const bool ok = ModifyClasses([&](HiveDocument& doc) {
    doc.RemoveKey(libKey + "\\" + std::string(version));
    // Runs after the version's removal, so the libid key goes only when this was its last version.
    if (doc.SubKeysOf(libKey).empty()) doc.RemoveKey(libKey);
    return true;
  });
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace velmo::com
