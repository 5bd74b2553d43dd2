// Registry hives as text files in the syntax of a Windows .reg file (without its header):
//
//   ; comment
//   [Software\Tarnwick Development\Velmo\Converter]
//   "TargetDirOn"=dword:00000001
//   "TargetDir"="/home/ana/Music/converted/"
//   @="default value of the key"
//
// Key paths keep backslashes; they are key names, not file paths. Every open reads the file
// afresh: nothing is cached between opens, so a value written by another program is seen the
// next time a key is opened. Writers take an advisory lock, re-read, change and replace the
// file atomically; a hive file that cannot be read is never overwritten.
//
// Lines that cannot be understood (typing slips in a hand-edited file, value types this port
// does not use) are skipped when reading and kept verbatim when writing, so a stray line never
// hides the good values around it and a write never loses what the user wrote. Key paths and
// value names compare without regard to ASCII case, as in the registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::reg {

enum class Hive {
  CurrentUser,   // VELMO_USER_HIVE or ${XDG_CONFIG_HOME:-~/.config}/velmora/user.reg
  LocalMachine,  // VELMO_MACHINE_HIVE or <sysconfdir>/velmora/machine.reg
  ClassesRoot,   // VELMO_CLASSES_HIVE or <sysconfdir>/velmora/classes.reg
};

// The file that holds a hive, after the environment overrides.
std::string HiveFile(Hive hive);

enum class Access { Read, ReadWrite };

// One value as stored: a number (dword) or a text. The default value of a key has the empty name.
struct Value {
  enum class Type { Number, Text } type = Type::Text;
  uint32_t number = 0;
  std::string text;
};

// An open key: a snapshot of its values taken when it was opened. Reads answer from that
// snapshot; writes go to the file at once (lock, re-read, change, atomic replace) and update
// the snapshot.
class Key {
 public:
  // Opens an existing key; nullopt when the hive or the key does not exist or the hive file
  // cannot be read or parsed.
  static std::optional<Key> Open(Hive hive, std::string_view path, Access access = Access::Read);
  // Opens the key, creating it (and the hive file and its folder) when missing. nullopt when
  // the hive cannot be written or its file cannot be parsed.
  static std::optional<Key> Create(Hive hive, std::string_view path);
  // Removes the key with all its sub-keys; true when it is gone afterwards.
  static bool Delete(Hive hive, std::string_view path);

  // A number read into 4 bytes; the stored type is not examined: a text whose bytes and
  // terminating zero fit in 4 bytes yields them little-endian, zero-padded ("1" gives 0x31); a
  // longer text does not fit the buffer and is unreadable, as with the registry. false when
  // missing or unreadable (the caller's fallback then stays in place).
  bool ReadNumber(std::string_view name, uint32_t& out) const;
  // A text that fits a buffer of `bufferBytes` bytes including its terminating zero; false when
  // missing or too long (the caller's fallback then stays in place).
  bool ReadText(std::string_view name, std::string& out, size_t bufferBytes = 260) const;
  bool HasValue(std::string_view name) const;

  bool WriteNumber(std::string_view name, uint32_t value);
  bool WriteText(std::string_view name, std::string_view value);
  bool DeleteValue(std::string_view name);

  // Names of the direct sub-keys, as stored.
  std::vector<std::string> SubKeys() const;

  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; }

 private:
  Key(Hive hive, std::string path, Access access);
  bool Modify(const std::string* name, const Value* value);

  Hive hive_;
  std::string path_;
  Access access_;
  std::map<std::string, Value, std::less<>> values_;
  std::vector<std::string> subkeys_;
};

// Convenience readers used by the settings code: open, read one value, close.
std::optional<uint32_t> ReadNumber(Hive hive, std::string_view key, std::string_view name);
std::optional<std::string> ReadText(Hive hive, std::string_view key, std::string_view name,
                                    size_t bufferBytes = 260);

}  // namespace velmo::reg
