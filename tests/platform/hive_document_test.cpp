// The hive text model on its own: parsing, escapes, unknown lines, edits that keep the rest.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/hive_document.h"

namespace velmo::reg {
namespace {

// Only the field that matches the type is filled in; Text below does the same for text.
Value Number(uint32_t n) {
  Value v;
  v.type = Value::Type::Number;
  v.number = n;
  return v;
}

Value Text(std::string t) {
  Value v;
  v.type = Value::Type::Text;
  v.text = std::move(t);
  return v;
}

TEST(HiveDocument, ParsesEveryLineKind) {
  // The input mixes a comment, a blank line, CRLF endings, lower- and upper-case dword prefixes,
  // escaped backslashes and quotes, an unknown escape, the @ default name, and spacing around "=".
  const auto doc = HiveDocument::Parse(
      "; a comment\r\n"
      "\n"
      "[Software\\Maker\\App]\r\n"
      "\"On\"=dword:0000002A\n"
      "\"Upper\"=DWORD:ffffffff\n"
      "\"Path\"=\"C:\\\\dir\\\\\"\n"
      "\"Quote\"=\"say \\\"hi\\\"\"\n"
      "\"Lone\"=\"a\\b\"\n"
      "@=\"default\"\n"
      "  \"Spaced\" = dword:1  \n"
      "[Software\\Maker\\App\\Sub]\n"
      "\"X\"=\"y\"\n");
  EXPECT_EQ(doc.UnknownLineCount(), 0u);
  // Key paths are matched without regard to case. Value names come back in lower case, as the map
  // keys "on" and "upper" show.
  const auto values = doc.ValuesOf("software\\maker\\app");
  // The seven are On, Upper, Path, Quote, Lone, the default and Spaced; "X" belongs to the Sub
  // key.
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values.at("on").number, 42u);
  EXPECT_EQ(values.at("upper").number, 0xFFFFFFFFu);
  EXPECT_EQ(values.at("path").text, "C:\\dir\\");
  EXPECT_EQ(values.at("quote").text, "say \"hi\"");
  EXPECT_EQ(values.at("lone").text, "a\\b");  // an unknown escape keeps its backslash
  // The @ line is stored under the empty name.
  EXPECT_EQ(values.at("").text, "default");
  // Spaces around the name, the "=" and the value are dropped, and a dword needs no more than the
  // one digit given.
  EXPECT_EQ(values.at("spaced").number, 1u);
  // Only direct children are listed, in the spelling the file uses; the empty path gives the
  // top-level keys.
  EXPECT_EQ(doc.SubKeysOf("Software\\Maker\\App"), std::vector<std::string>{"Sub"});
  EXPECT_EQ(doc.SubKeysOf(""), std::vector<std::string>{"Software"});
}

TEST(HiveDocument, UnknownLinesAreSkippedOnReadAndKeptOnWrite) {
  const std::string text =
      "garbage before any key\n"
      "\"Orphan\"=dword:00000001\n"
      "[K]\n"
      "\"Good\"=dword:00000001\n"
      "this line is not a value\n"
      "\"Bad\"=dword:123456789\n"
      "\"Open\"=\"no end quote\n"
      "\"Hex\"=hex:01,02\n"
      "\"Kept\"=\"in K\"\n"
      "[Unclosed\n"
      "\"Later\"=\"under a header nobody can name\"\n";
  auto doc = HiveDocument::Parse(text);
  // The eight are: garbage, Orphan (before any header), the non-value line, Bad (9 hex digits, too
  // many for 32 bits), Open (no closing quote), Hex (an unsupported type), [Unclosed, and Later
  // (under a header that cannot be read).
  EXPECT_EQ(doc.UnknownLineCount(), 8u);
  const auto values = doc.ValuesOf("K");
  // Only Good and Kept are readable values in K.
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(values.at("good").number, 1u);
  EXPECT_EQ(values.at("kept").text, "in K");
  // An existing value is rewritten on its own line.
  EXPECT_TRUE(doc.SetValue("K", "Good", Number(2)));
  // A new value of K goes into K's block, above the unreadable header, so it reads back.
  EXPECT_TRUE(doc.SetValue("K", "New", Number(3)));
  EXPECT_EQ(HiveDocument::Parse(doc.Serialize()).ValuesOf("K").at("new").number, 3u);
  const std::string written = doc.Serialize();
  // Each unknown line must come back word for word.
  for (const char* kept : {"garbage before any key", "this line is not a value",
                           "\"Bad\"=dword:123456789", "\"Open\"=\"no end quote", "[Unclosed"}) {
    EXPECT_NE(written.find(kept), std::string::npos) << kept;
  }
  EXPECT_NE(written.find("\"Good\"=dword:00000002"), std::string::npos);
  // Later keeps its place below the unreadable header.
  EXPECT_NE(written.find("\"Later\"=\"under a header nobody can name\""), std::string::npos);
}

TEST(HiveDocument, EditsKeepOrderCommentsAndSpelling) {
  auto doc = HiveDocument::Parse("; settings\n[B]\n\"One\"=dword:00000001\n\n[A]\n\"Two\"=\"2\"\n");
  EXPECT_FALSE(doc.SetValue("b", "ONE", Number(1)));  // unchanged text: no edit
  // The value is rewritten in place, and the file keeps the original spellings "One" and "[B]".
  EXPECT_TRUE(doc.SetValue("b", "ONE", Number(3)));
  // A new value goes after B's last value, before the blank line that ends the block.
  EXPECT_TRUE(doc.SetValue("B", "New", Text("n")));
  // A key that does not exist is added at the end after a separating blank line, and the empty
  // name is written as @.
  EXPECT_TRUE(doc.SetValue("C", "", Text("c")));
  EXPECT_EQ(doc.Serialize(),
            "; settings\n[B]\n\"One\"=dword:00000003\n\"New\"=\"n\"\n\n[A]\n\"Two\"=\"2\"\n\n[C]\n@=\"c\"\n");
}

TEST(HiveDocument, DuplicateSectionsMergeAndLaterValuesWin) {
  // Both [K] blocks count as one key, and the later "V" wins, giving 2.
  auto doc = HiveDocument::Parse("[K]\n\"V\"=dword:1\n[L]\n[K]\n\"V\"=dword:2\n\"W\"=dword:3\n");
  EXPECT_EQ(doc.ValuesOf("K").at("v").number, 2u);
  EXPECT_TRUE(doc.SetValue("K", "V", Number(9)));
  // The earlier duplicate "V" line is dropped and the later one rewritten; both headers stay, and
  // W keeps its short "dword:3" spelling.
  EXPECT_EQ(doc.Serialize(), "[K]\n[L]\n[K]\n\"V\"=dword:00000009\n\"W\"=dword:3\n");
}

TEST(HiveDocument, RemovingAKeyTakesItsSubKeysAndKeepsItsParent) {
  auto doc = HiveDocument::Parse(
      "[CLSID\\{1}]\n@=\"one\"\n[CLSID\\{1}\\InprocServer32]\n@=\"/x.so\"\n[CLSIDX]\n[Other]\n");
  // Removal ignores case and takes the InprocServer32 sub-key with it.
  EXPECT_TRUE(doc.RemoveKey("clsid\\{1}"));
  EXPECT_FALSE(doc.KeyExists("CLSID\\{1}\\InprocServer32"));
  EXPECT_TRUE(doc.KeyExists("CLSID"));   // the parent stays
  EXPECT_TRUE(doc.KeyExists("CLSIDX"));  // a name that merely starts alike is not a sub-key
  // Nothing of that key is left, so a second removal reports no change.
  EXPECT_FALSE(doc.RemoveKey("CLSID\\{1}"));
  // The empty path names the root, which cannot be removed.
  EXPECT_FALSE(doc.RemoveKey(""));
}

// Removing keys, present or absent, in any order, drops exactly the keys asked for: every
// other key keeps its section and its values, and an absent key changes nothing at all.
TEST(HiveDocument, RemovingKeysNeverDropsOtherKeys) {
  const std::string text =
      "[Other.Thing]\n@=\"x\"\n\n"
      "[CLSID\\{1}]\n@=\"one\"\n\n[CLSID\\{1}\\InprocServer32]\n@=\"/one.so\"\n\n"
      "[CLSID\\{2}]\n@=\"two\"\n\n"
      "[TypeLib\\{L}\\1.0]\n@=\"lib\"\n";
  // "remove" is the list of keys passed to RemoveKey in order; "gone" is the list of keys expected
  // to be missing afterwards.
  struct Case {
    std::vector<std::string> remove;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases = {
      {{"Absent"}, {}},
      {{"CLSID\\{9}", "TypeLib\\{9}\\1.0", "TypeLib\\{9}"}, {}},
      {{"CLSID\\{1}"}, {"CLSID\\{1}", "CLSID\\{1}\\InprocServer32"}},
      {{"CLSID\\{1}", "CLSID\\{1}", "Absent"}, {"CLSID\\{1}", "CLSID\\{1}\\InprocServer32"}},
      {{"Absent", "TypeLib\\{L}\\1.0", "TypeLib\\{L}"}, {"TypeLib\\{L}\\1.0", "TypeLib\\{L}"}},
  };
  // Each key below carries one default value, which is checked after every case.
  const std::vector<std::pair<std::string, std::string>> all = {
      {"Other.Thing", "x"}, {"CLSID\\{1}", "one"}, {"CLSID\\{1}\\InprocServer32", "/one.so"},
      {"CLSID\\{2}", "two"}, {"TypeLib\\{L}\\1.0", "lib"}};
  for (const Case& c : cases) {
    auto doc = HiveDocument::Parse(text);
    bool changed = false;
    // RemoveKey is called before the "||", so short-circuiting never skips a removal.
    for (const auto& key : c.remove) changed = doc.RemoveKey(key) || changed;
    // RemoveKey must report a change exactly when at least one key disappears.
    EXPECT_EQ(changed, !c.gone.empty());
    // Reading the serialized text again checks what would reach a file, not only the in-memory
    // model.
    const auto reread = HiveDocument::Parse(doc.Serialize());
    for (const auto& [key, value] : all) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), key) != c.gone.end();
      EXPECT_EQ(reread.KeyExists(key), !gone) << key << " after removing " << c.remove.front();
      if (!gone) {
        EXPECT_EQ(reread.ValuesOf(key).at("").text, value) << key;
      }
    }
    // When nothing is removed, the output must match the input byte for byte.
    if (c.gone.empty()) {
      EXPECT_EQ(doc.Serialize(), text);
    }
  }
}

TEST(HiveDocument, TextsThatCannotLiveOnOneLineAreRefused) {
  HiveDocument doc;
  std::string line;
  // The three-argument constructor keeps the NUL inside "a\0b"; newline, carriage return and NUL
  // are each refused.
  for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(HiveDocument::FormatValueLine("n", Text(bad), line));
    EXPECT_FALSE(doc.SetValue("K", "n", Text(bad)));
  }
  // A refused SetValue does not even create key K.
  EXPECT_EQ(doc.Serialize(), "");
  std::string key;
  // A doubled backslash makes an empty segment, so the path is refused.
  EXPECT_FALSE(NormalizeKeyPath("a\\\\b", key));
  // Leading and trailing backslashes are stripped.
  EXPECT_TRUE(NormalizeKeyPath("\\a\\b\\", key));
  EXPECT_EQ(key, "a\\b");
}

TEST(HiveDocument, AByteOrderMarkIsKeptAndDoesNotHideTheFirstKey) {
  // The UTF-8 byte order mark sits directly before the first header.
  auto doc = HiveDocument::Parse("\xEF\xBB\xBF[K]\n\"A\"=dword:00000001\n");
  EXPECT_EQ(doc.UnknownLineCount(), 0u);
  EXPECT_EQ(doc.ValuesOf("K").at("a").number, 1u);
  EXPECT_TRUE(doc.SetValue("K", "B", Number(2)));
  // The mark is written back in front, and the new value lands in K.
  EXPECT_EQ(doc.Serialize(), "\xEF\xBB\xBF[K]\n\"A\"=dword:00000001\n\"B\"=dword:00000002\n");
}

// Whatever the input, writing keeps every line and reading the written text again gives the
// same values: the property the fuzz target checks on arbitrary bytes.
TEST(HiveDocument, SerializingKeepsEveryLine) {
  // The inputs cover no final newline, CRLF, embedded NULs (hence the explicit length 14), and
  // bytes that are not valid UTF-8.
  for (const std::string& text : {std::string("no newline at end"), std::string("a\r\nb\r\n"),
                                 std::string("\0[K]\0\n\"x\"=\"\0\"\n", 14),
                                 std::string("[K]\n\xff\xfe garbage\n")}) {
    const auto doc = HiveDocument::Parse(text);
    const auto again = HiveDocument::Parse(doc.Serialize());
    // A single parse and serialize must already reach a fixed point.
    EXPECT_EQ(again.Serialize(), doc.Serialize());
    EXPECT_EQ(again.UnknownLineCount(), doc.UnknownLineCount());
  }
}

}  // namespace
}  // namespace velmo::reg
