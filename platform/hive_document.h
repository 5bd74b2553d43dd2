// The text of one hive file, held line by line so that a change rewrites only the lines it
// touches. Comments, blank lines and lines that cannot be understood are kept verbatim: a
// hand-edited file with a stray line still yields its good values, and a write never drops
// what the user put there. Key paths and value names compare without regard to ASCII case,
// as registry names do; they are stored as first written.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace velmo::reg {

// Key path in canonical form: no leading or trailing backslash. False for paths that cannot
// be stored (empty components, line breaks, brackets at the ends).
bool NormalizeKeyPath(std::string_view path, std::string& out);

// Case-insensitive (ASCII) equality of key paths and value names.
bool NamesEqual(std::string_view a, std::string_view b);

class HiveDocument {
 public:
  HiveDocument() = default;
  static HiveDocument Parse(std::string_view text);
  std::string Serialize() const;

  // True when a key has a section of its own or any sub-key has one. The root ("") always exists.
  bool KeyExists(std::string_view path) const;
  // Values of a key (later lines win over earlier ones with the same name).
  std::map<std::string, Value, std::less<>> ValuesOf(std::string_view path) const;
  // Direct sub-key names, in order of first appearance.
  std::vector<std::string> SubKeysOf(std::string_view path) const;
  // Lines that could not be understood (kept verbatim on writing).
  size_t UnknownLineCount() const { return unknownLines_; }

  // Edits; each returns true when the text changed.
  bool EnsureKey(std::string_view path);
  bool SetValue(std::string_view path, std::string_view name, const Value& value);
  bool RemoveValue(std::string_view path, std::string_view name);
  bool RemoveKey(std::string_view path);

  // One value line in the file's syntax; false when the value cannot be stored on one line
  // (a text holding a line break or a zero character).
  static bool FormatValueLine(std::string_view name, const Value& value, std::string& out);

 private:
  // Other: blank, comment or unknown line; BadSection: an unreadable key header.
  enum class Kind { Other, Section, BadSection, ValueLine };
  struct Line {
    Kind kind = Kind::Other;
    std::string raw;
    std::string key;   // Section: its path
    std::string name;  // ValueLine: value name ("" for the default value)
    Value value;       // ValueLine
  };

  // Index of the section line a line belongs to, or -1 before the first section.
  std::vector<long> SectionOwners() const;
  bool InSubtree(std::string_view key, std::string_view root) const;
  // Appends a section line for `path` (after a blank separator line).
  void EnsureKeySection(std::string_view path);

  std::vector<Line> lines_;
  size_t unknownLines_ = 0;
  bool bom_ = false;
};

}  // namespace velmo::reg
