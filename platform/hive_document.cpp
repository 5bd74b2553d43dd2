/*
 * Parses hive text into a vector of classified lines, each keeping its raw text, and edits that
 * vector so that Serialize writes untouched lines back byte for byte. Parse tags each line as a
 * section, an unreadable section, a value line or other. Queries and edits then give each line to
 * the nearest section above it, and an unreadable header cuts off that ownership. SetValue,
 * RemoveValue and RemoveKey compute ownership once through SectionOwners before changing lines,
 * and new headers come from EnsureKeySection or, in RemoveKey, from a directly inserted line.
 */
#include "platform/hive_document.h"

#include <algorithm>
#include <cstdio>

namespace velmo::reg {
namespace {

// Folds only ASCII capitals; bytes of UTF-8 sequences pass unchanged, so names that differ only in
// non-ASCII case stay distinct.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Produces the map key in ValuesOf, so "Path" and "PATH" land on one entry.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && NamesEqual(s.substr(0, prefix.size()), prefix);
}

// Counting '\r' as space lets CRLF files parse like LF ones, while the raw text still keeps the
// '\r'.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at s[i] == '"'. "\\" and "\"" are escapes; a backslash before
// anything else is kept as it stands, so a hand-typed single backslash survives.
bool ParseQuoted(std::string_view s, size_t& i, std::string& out) {
  // On success `i` points just past the closing quote, so `"a\"b"` gives a"b. An unterminated
  // string returns false.
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out.clear();
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return false;
}

void SkipSpaces(std::string_view s, size_t& i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
}

// Takes one to eight hex digits of either case after a case-insensitive "dword:", so "DWORD:FF"
// gives 255. An empty digit run, a ninth digit or any non-hex character, such as an inner space,
// fails, which keeps the value within 32 bits.
bool ParseDword(std::string_view s, uint32_t& out) {
  constexpr std::string_view kPrefix = "dword:";
  if (!StartsWithFolded(s, kPrefix)) return false;
  s.remove_prefix(kPrefix.size());
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'f') {
      d = Lower(c) - 'a' + 10;
    } else {
      return false;
    }
    // Each digit shifts in four bits: "1a" gives (1 << 4) | 10 = 26.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

// `"name"=...` or `@=...`; false when the line is not a value line this format knows.
bool ParseValueLine(std::string_view line, std::string& name, Value& value) {
  size_t i = 0;
  // `line` is never empty here, because Parse passes only trimmed lines that start with '"' or
  // '@'.
  if (line[0] == '@') {
    name.clear();
    i = 1;
  } else if (!ParseQuoted(line, i, name)) {
    return false;
  }
  SkipSpaces(line, i);
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  SkipSpaces(line, i);
  // A text value must end the line; anything after its closing quote makes the whole line unknown.
  // Otherwise the rest must be a dword, and the unused member is reset in both branches.
  if (i < line.size() && line[i] == '"') {
    std::string text;
    if (!ParseQuoted(line, i, text)) return false;
    SkipSpaces(line, i);
    if (i != line.size()) return false;
    value.type = Value::Type::Text;
    value.text = std::move(text);
    value.number = 0;
    return true;
  }
  uint32_t number = 0;
  if (!ParseDword(line.substr(i), number)) return false;
  value.type = Value::Type::Number;
  value.number = number;
  value.text.clear();
  return true;
}

// Rejects '\n', '\r' and zero characters, each of which would break the one-entry-per-line layout
// that Parse reads back.
bool StorableOnOneLine(std::string_view s) {
  return s.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

// Escapes only backslash and quote, the two escapes ParseQuoted undoes, so the round trip returns
// the input: a\b becomes "a\\b".
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Cuts at the last backslash; a top-level key such as "Software" has no parent and gives an empty
// view.
std::string_view ParentOf(std::string_view path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Strips outer backslashes, so "\A\B\" becomes "A\B", and a path of only backslashes becomes the
// empty root. A doubled backslash inside would make an empty component, so it is refused.
bool NormalizeKeyPath(std::string_view path, std::string& out) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.find("\\\\") != std::string_view::npos || !StorableOnOneLine(path)) return false;
  out.assign(path);
  return true;
}

HiveDocument HiveDocument::Parse(std::string_view text) {
  HiveDocument doc;
  // Some editors save with a byte-order mark; it is kept but does not hide the first line.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) {
    doc.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  bool sectionSeen = false;
  size_t start = 0;
  // Splits on '\n' only. A final line without a newline is still read, and a trailing newline adds
  // no empty line, so Serialize reproduces the text apart from adding a missing final newline.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;

    Line line;
    line.raw.assign(raw);
    const std::string_view t = Trim(raw);
    // The tests run in order. A header whose path normalizes to something non-empty is a Section,
    // and a value line counts only if it parses completely. Any other line starting with '[', such
    // as "[\]", becomes BadSection.
    if (t.empty() || t.front() == ';') {
      line.kind = Kind::Other;
    } else if (t.front() == '[' && t.back() == ']' && t.size() > 2 &&
               NormalizeKeyPath(t.substr(1, t.size() - 2), line.key) && !line.key.empty()) {
      line.kind = Kind::Section;
    } else if ((t.front() == '"' || t.front() == '@') && ParseValueLine(t, line.name, line.value)) {
      line.kind = Kind::ValueLine;
    } else if (t.front() == '[') {
      // A key header that cannot be read: the values below it belong to a key we cannot
      // name, so they are kept but attributed to no key (not to the key above).
      line.kind = Kind::BadSection;
      ++doc.unknownLines_;
    } else {
      line.kind = Kind::Other;
      ++doc.unknownLines_;
    }
    // A value line before the first section belongs to no key: it is kept but not understood.
    if (line.kind == Kind::Section) sectionSeen = true;
    // A bad header also resets sectionSeen, so value lines under it are demoted to Other and
    // counted as unknown, which matches the -1 that SectionOwners gives them.
    if (line.kind == Kind::BadSection) sectionSeen = false;
    if (line.kind == Kind::ValueLine && !sectionSeen) {
      line.kind = Kind::Other;
      ++doc.unknownLines_;
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string HiveDocument::Serialize() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (const Line& l : lines_) {
    out += l.raw;
    out += '\n';
  }
  return out;
}

// Makes one forward pass: each line gets the index of the last Section at or above it, and a
// BadSection resets this to -1 until the next good header. For the lines [A], x, [bad, y the
// result is 0, 0, -1, -1.
std::vector<long> HiveDocument::SectionOwners() const {
  std::vector<long> owners(lines_.size(), -1);
  long current = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section) current = static_cast<long>(i);
    if (lines_[i].kind == Kind::BadSection) current = -1;
    owners[i] = current;
  }
  return owners;
}

// An empty root contains everything; otherwise `key` must equal `root` or continue it after a
// backslash, so "A\B" is under "A" but "AB" is not.
bool HiveDocument::InSubtree(std::string_view key, std::string_view root) const {
  if (root.empty()) return true;
  if (NamesEqual(key, root)) return true;
  return key.size() > root.size() && key[root.size()] == '\\' &&
         NamesEqual(key.substr(0, root.size()), root);
}

// Any section in the subtree makes the key exist, so a lone [A\B] makes "A" exist.
bool HiveDocument::KeyExists(std::string_view path) const {
  if (path.empty()) return true;
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
    return l.kind == Kind::Section && InSubtree(l.key, path);
  });
}

// Collects only while the last header names this key exactly; a sub-key's header stops collecting.
// Because map keys are folded, a later "Name" line replaces an earlier "name".
std::map<std::string, Value, std::less<>> HiveDocument::ValuesOf(std::string_view path) const {
  std::map<std::string, Value, std::less<>> values;
  bool inKey = false;
  for (const Line& l : lines_) {
    if (l.kind == Kind::Section) {
      inKey = NamesEqual(l.key, path);
    } else if (l.kind == Kind::BadSection) {
      inKey = false;
    } else if (l.kind == Kind::ValueLine && inKey) {
      values[Folded(l.name)] = l.value;
    }
  }
  return values;
}

// For each section strictly inside `path`, takes the next component. Under "A", the sections
// [A\B\C] and [a\b] give a single "B", in the first spelling seen.
std::vector<std::string> HiveDocument::SubKeysOf(std::string_view path) const {
  std::vector<std::string> names;
  for (const Line& l : lines_) {
    if (l.kind != Kind::Section || NamesEqual(l.key, path) || !InSubtree(l.key, path)) continue;
    std::string_view rest(l.key);
    if (!path.empty()) rest.remove_prefix(path.size() + 1);
    const std::string_view child = rest.substr(0, rest.find('\\'));
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return NamesEqual(n, child); });
    if (!known) names.emplace_back(child);
  }
  return names;
}

// Adds nothing when the key is already implied by a sub-key section; the empty root always exists,
// so it returns false.
bool HiveDocument::EnsureKey(std::string_view path) {
  if (KeyExists(path)) return false;
  EnsureKeySection(path);
  return true;
}

// Numbers are written as eight lower-case hex digits, so 26 becomes dword:0000001a; the empty name
// is written as @.
bool HiveDocument::FormatValueLine(std::string_view name, const Value& value, std::string& out) {
  if (!StorableOnOneLine(name)) return false;
  out = name.empty() ? std::string("@") : Quoted(name);
  out += '=';
  if (value.type == Value::Type::Number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.number));
    out += "dword:";
    out += digits;
  } else {
    if (!StorableOnOneLine(value.text)) return false;
    out += Quoted(value.text);
  }
  return true;
}

bool HiveDocument::SetValue(std::string_view path, std::string_view name, const Value& value) {
  Line line;
  line.kind = Kind::ValueLine;
  line.name.assign(name);
  line.value = value;
  if (!FormatValueLine(name, value, line.raw)) return false;

  // Ownership is computed before any change, and the scan below neither inserts nor erases, so the
  // indices stay valid through it.
  const std::vector<long> owners = SectionOwners();
  std::vector<size_t> matches;
  long lastSection = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // A key may appear in several sections with the same name. All of them are scanned,
    // lastSection ends at the last one, and every same-named value line is collected.
    const bool inKey = owners[i] >= 0 && NamesEqual(lines_[owners[i]].key, path);
    if (!inKey) continue;
    if (lines_[i].kind == Kind::Section) lastSection = static_cast<long>(i);
    if (lines_[i].kind == Kind::ValueLine && NamesEqual(lines_[i].name, name)) matches.push_back(i);
  }

  // The last duplicate, which is the one ValuesOf reports, is rewritten in place, and the earlier
  // ones are erased from the back so the remaining indices stay correct. A single line that
  // already holds the same text reports no change.
  if (!matches.empty()) {
    Line& keep = lines_[matches.back()];
    line.name = keep.name;  // keep the spelling already stored
    // Reformats with the stored spelling, so setting "path" on a line named "PATH" keeps "PATH".
    FormatValueLine(line.name, value, line.raw);
    if (matches.size() == 1 && keep.raw == line.raw) return false;
    keep = std::move(line);
    for (auto it = matches.rbegin() + 1; it != matches.rend(); ++it) {
      lines_.erase(lines_.begin() + static_cast<long>(*it));
    }
    return true;
  }

  // With no section for this key, a new one goes at the end of the text with the value under it.
  if (lastSection < 0) {
    EnsureKeySection(path);
    lines_.push_back(std::move(line));
    return true;
  }
  // Insert at the end of the key's last block, before the blank lines that separate it from
  // the next section.
  size_t pos = static_cast<size_t>(lastSection) + 1;
  // Walks forward to the next header of either kind, then back over blank lines, so for [A], x=1,
  // a blank line, [B] the new line lands between x=1 and the blank line.
  while (pos < lines_.size() && lines_[pos].kind != Kind::Section &&
         lines_[pos].kind != Kind::BadSection) {
    ++pos;
  }
  while (pos > static_cast<size_t>(lastSection) + 1 && Trim(lines_[pos - 1].raw).empty()) --pos;
  lines_.insert(lines_.begin() + static_cast<long>(pos), std::move(line));
  return true;
}

// Adds a blank separator only when the text is non-empty and its last line is not already blank;
// the path is written between brackets as given.
void HiveDocument::EnsureKeySection(std::string_view path) {
  if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{});
  Line section;
  section.kind = Kind::Section;
  section.key.assign(path);
  section.raw = "[" + section.key + "]";
  lines_.push_back(std::move(section));
}

// Walks backwards so that erasing a line leaves the owner indices of earlier lines valid. Every
// same-named value in every section of the key goes.
bool HiveDocument::RemoveValue(std::string_view path, std::string_view name) {
  const std::vector<long> owners = SectionOwners();
  bool changed = false;
  for (size_t i = lines_.size(); i-- > 0;) {
    if (lines_[i].kind == Kind::ValueLine && owners[i] >= 0 &&
        NamesEqual(lines_[owners[i]].key, path) && NamesEqual(lines_[i].name, name)) {
      lines_.erase(lines_.begin() + static_cast<long>(i));
      changed = true;
    }
  }
  return changed;
}

bool HiveDocument::RemoveKey(std::string_view path) {
  if (path.empty()) return false;
  const std::string parent(ParentOf(path));

  // The lines are copied, not moved: the owners' key names are looked at again further on,
  // and a key that is absent must leave the document exactly as it was.
  const std::vector<long> owners = SectionOwners();
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  long firstRemoved = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Lines owned by a section in the subtree are dropped, except blank lines under it. Those are
    // kept, and they are popped again if another removed header follows them.
    const bool remove = owners[i] >= 0 && InSubtree(lines_[owners[i]].key, path);
    if (remove) {
      // Blank lines separate sections: the ones before a removed section go with it, so that
      // adding and removing a key leaves the text as it was.
      if (lines_[i].kind == Kind::Section) {
        while (!kept.empty() && kept.back().kind == Kind::Other && Trim(kept.back().raw).empty()) {
          kept.pop_back();
        }
        // Records where in the new list the first removed header stood, which is where a needed
        // parent header is inserted.
        if (firstRemoved < 0) firstRemoved = static_cast<long>(kept.size());
        continue;
      }
      if (!Trim(lines_[i].raw).empty()) continue;
    }
    kept.push_back(lines_[i]);
  }
  // With no section in the subtree, lines_ stays untouched and the call reports no change.
  if (firstRemoved < 0) return false;
  lines_ = std::move(kept);

  // Removing a key leaves its parent in place, as the registry does, even when the parent was
  // only implied by the removed section.
  if (!parent.empty() && !KeyExists(parent)) {
    Line section;
    section.kind = Kind::Section;
    section.key = parent;
    section.raw = "[" + parent + "]";
    // For example, a text holding only [A\B] and its values is left with just [A] in that spot.
    lines_.insert(lines_.begin() + firstRemoved, std::move(section));
  }
  return true;
}

}  // namespace velmo::reg
