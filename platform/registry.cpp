/*
 * Maps each hive to its file and builds keys over it. Open reads the hive file once and copies one
 * key's values and sub-key names into the Key, and reads answer from that copy. Every write goes
 * through Modify, which lets ModifyHiveFile rewrite the file and then takes a fresh copy from the
 * changed document. Create and Delete act on the file directly. Key paths are normalized before
 * any file is touched, so a path that fails to normalize never reads or writes a hive.
 */
#include "platform/registry.h"

#include <cstdlib>

#include "platform/file_util.h"
#include "platform/hive_file.h"
#include "platform/locations.h"

namespace velmo::reg {
namespace {

// Lowercases ASCII letters only and passes every other byte unchanged, so value lookups ignore
// case for A to Z and nothing else.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An unset variable and an empty one both give "", so an empty override falls back to the default
// file.
std::string FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::string(value) : std::string();
}

// The user's hive holds private settings; the machine and classes hives are world-readable.
mode_t NewFileMode(Hive hive) { return hive == Hive::CurrentUser ? 0600 : 0644; }

}  // namespace

std::string HiveFile(Hive hive) {
  switch (hive) {
    case Hive::CurrentUser: {
      std::string file = FromEnvironment("VELMO_USER_HIVE");
      if (!file.empty()) return file;
      const std::string config = platform::XdgFolder("XDG_CONFIG_HOME", "/.config");
      // With no override and no config folder the user hive has no file, and "" is returned.
      return config.empty() ? std::string() : config + "/velmora/user.reg";
    }
    case Hive::LocalMachine: {
      std::string file = FromEnvironment("VELMO_MACHINE_HIVE");
      return file.empty() ? platform::ConfigFolder() + "machine.reg" : file;
    }
    case Hive::ClassesRoot: {
      std::string file = FromEnvironment("VELMO_CLASSES_HIVE");
      return file.empty() ? platform::ConfigFolder() + "classes.reg" : file;
    }
  }
  // Reached only for a value outside the enumeration.
  return "";
}

Key::Key(Hive hive, std::string path, Access access)
    : hive_(hive), path_(std::move(path)), access_(access) {}

std::optional<Key> Key::Open(Hive hive, std::string_view path, Access access) {
  std::string canonical;
  if (!NormalizeKeyPath(path, canonical)) return std::nullopt;
  HiveDocument doc;
  // A missing file and an unreadable one both give nullopt. The snapshot comes from this one read,
  // and this Key never reads the file again.
  if (ReadHiveFile(HiveFile(hive), doc) != HiveRead::Ok) return std::nullopt;
  if (!doc.KeyExists(canonical)) return std::nullopt;
  Key key(hive, canonical, access);
  key.values_ = doc.ValuesOf(canonical);
  key.subkeys_ = doc.SubKeysOf(canonical);
  return key;
}

std::optional<Key> Key::Create(Hive hive, std::string_view path) {
  std::string canonical;
  if (!NormalizeKeyPath(path, canonical)) return std::nullopt;
  Key key(hive, canonical, Access::ReadWrite);
  // The snapshot is taken inside the modification, from the document about to be written. It is
  // kept only when ok is true; otherwise it is discarded with the key.
  const bool ok = ModifyHiveFile(HiveFile(hive), NewFileMode(hive), [&](HiveDocument& doc) {
    doc.EnsureKey(canonical);
    key.values_ = doc.ValuesOf(canonical);
    key.subkeys_ = doc.SubKeysOf(canonical);
    return true;
  });
  if (!ok) return std::nullopt;
  return key;
}

bool Key::Delete(Hive hive, std::string_view path) {
  std::string canonical;
  // A path that normalizes to empty is refused.
  if (!NormalizeKeyPath(path, canonical) || canonical.empty()) return false;
  const std::string file = HiveFile(hive);
  HiveDocument doc;
  // A missing file, or a key that is already absent, counts as success without a write. Only a
  // read error fails before the file is locked.
  switch (ReadHiveFile(file, doc)) {
    case HiveRead::Missing:
      return true;
    case HiveRead::Error:
      return false;
    case HiveRead::Ok:
      if (!doc.KeyExists(canonical)) return true;
      break;
  }
  return ModifyHiveFile(file, NewFileMode(hive), [&](HiveDocument& d) {
    d.RemoveKey(canonical);
    return true;
  });
}

bool Key::ReadNumber(std::string_view name, uint32_t& out) const {
  const auto it = values_.find(Folded(name));
  if (it == values_.end()) return false;
  if (it->second.type == Value::Type::Number) {
    out = it->second.number;
    return true;
  }
  // A text read into a 4-byte buffer: its bytes and terminating zero must fit.
  const std::string& text = it->second.text;
  // For example, "1" needs 2 bytes and gives 0x31, and "ab" gives 0x6261. "abcd" needs 5 bytes and
  // is rejected, leaving out unchanged.
  if (text.size() + 1 > 4) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  out = v;
  return true;
}

bool Key::ReadText(std::string_view name, std::string& out, size_t bufferBytes) const {
  const auto it = values_.find(Folded(name));
  // Unlike ReadNumber, a stored number is never turned into text.
  if (it == values_.end() || it->second.type != Value::Type::Text) return false;
  // With the default of 260, a 259-byte text is accepted and a 260-byte text is refused.
  if (it->second.text.size() + 1 > bufferBytes) return false;
  out = it->second.text;
  return true;
}

bool Key::HasValue(std::string_view name) const { return values_.count(Folded(name)) != 0; }

bool Key::WriteNumber(std::string_view name, uint32_t value) {
  Value v;
  v.type = Value::Type::Number;
  v.number = value;
  const std::string n(name);
  return Modify(&n, &v);
}

bool Key::WriteText(std::string_view name, std::string_view value) {
  Value v;
  v.type = Value::Type::Text;
  v.text.assign(value);
  const std::string n(name);
  return Modify(&n, &v);
}

bool Key::DeleteValue(std::string_view name) {
  const std::string n(name);
  return Modify(&n, nullptr);
}

std::vector<std::string> Key::SubKeys() const { return subkeys_; }

// Writes go to the file at once: lock, re-read, change, replace. A null value removes the
// value; the snapshot follows the file only when the write succeeded.
bool Key::Modify(const std::string* name, const Value* value) {
  // A key opened for reading never touches the file.
  if (access_ != Access::ReadWrite || name == nullptr) return false;
  if (value) {
    // The line is formatted here only to reject a value that cannot be written, before the hive is
    // locked and rewritten.
    std::string line;
    if (!HiveDocument::FormatValueLine(*name, *value, line)) return false;
  }
  // The new snapshot is built in locals and moved in only after success, so a failed write leaves
  // the old snapshot intact.
  std::map<std::string, Value, std::less<>> values;
  std::vector<std::string> subkeys;
  const bool ok = ModifyHiveFile(HiveFile(hive_), NewFileMode(hive_), [&](HiveDocument& doc) {
    if (value) {
      doc.EnsureKey(path_);
      doc.SetValue(path_, *name, *value);
    } else {
      // Removing a value does not create the key.
      doc.RemoveValue(path_, *name);
    }
    values = doc.ValuesOf(path_);
    subkeys = doc.SubKeysOf(path_);
    return true;
  });
  if (!ok) return false;
  values_ = std::move(values);
  subkeys_ = std::move(subkeys);
  return true;
}

// Opens with read access, so the hive file is read afresh on every call.
std::optional<uint32_t> ReadNumber(Hive hive, std::string_view key, std::string_view name) {
  const auto k = Key::Open(hive, key);
  uint32_t value = 0;
  if (!k || !k->ReadNumber(name, value)) return std::nullopt;
  return value;
}

std::optional<std::string> ReadText(Hive hive, std::string_view key, std::string_view name,
                                    size_t bufferBytes) {
  const auto k = Key::Open(hive, key);
  std::string value;
  if (!k || !k->ReadText(name, value, bufferBytes)) return std::nullopt;
  return value;
}

}  // namespace velmo::reg
