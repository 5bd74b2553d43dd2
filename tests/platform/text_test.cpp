// File names as bytes through the engine's UTF-16 paths, and text made safe for a terminal.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace velmo::text {
namespace {

TEST(PathText, EveryByteNameRoundTripsAndDifferentNamesStayDifferent) {
  const std::vector<std::string> names = {
      "plain.wav",
      "Caf\xC3\xA9.flac",                  // valid UTF-8
      "Caf\xE9.wav",                       // Latin-1
      "Caf\xE8.wav",                       // another Latin-1 name, must not meet the one above
      "\xFF\xFE\x80\xBF",                  // bytes that start nothing
      "\xE2\x82",                          // a sequence cut short
      "\xED\xA0\x80",                      // an encoded surrogate is not UTF-8
      "\xC0\xAF",                          // overlong
      "mix \xF0\x9F\x8E\xB5 \xE9t\xE9",     // four-byte character beside Latin-1
      std::string("nul\0inside", 10),
  };
  std::vector<std::u16string> wide;
  for (const auto& name : names) {
    const std::u16string w = PathFromLocal(name);
    EXPECT_EQ(PathToLocal(w), name) << name;
    wide.push_back(w);
  }
  for (size_t i = 0; i < wide.size(); ++i) {
    for (size_t j = i + 1; j < wide.size(); ++j) EXPECT_NE(wide[i], wide[j]) << i << " " << j;
  }
  EXPECT_EQ(PathFromLocal("Caf\xE9"), std::u16string(u"Caf\xDCE9"));
  EXPECT_EQ(PathFromLocal("Caf\xC3\xA9"), std::u16string(u"Caf\u00E9"));
}

TEST(PathText, UnitsNoFileNameGivesAreRefused) {
  for (const std::u16string& bad : {std::u16string(u"a\xD800"), std::u16string(u"\xDC7F"),
                                    std::u16string(u"\xDD00x")}) {
    EXPECT_EQ(PathToLocal(bad), std::nullopt);
  }
  // A properly paired surrogate is an ordinary character.
  EXPECT_EQ(PathToLocal(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
}

TEST(TerminalText, ControlCharactersAreEscapedAndEscapedBytesShowAsReplacement) {
  EXPECT_EQ(ForTerminal(u"a\nb\tc\rd"), "a\\nb\\tc\\rd");
  EXPECT_EQ(ForTerminal(u"\x1B[31mred\x1B[0m"), "\\x1B[31mred\\x1B[0m");
  EXPECT_EQ(ForTerminal(u"del\x7F c1\x9B"), "del\\x7F c1\\x9B");
  EXPECT_EQ(ForTerminal(PathFromLocal("Caf\xE9.wav")), "Caf\xEF\xBF\xBD.wav");
  EXPECT_EQ(ForTerminal(u"Caf\u00E9 \U0001F3B5"), "Caf\xC3\xA9 \xF0\x9F\x8E\xB5");
}

}  // namespace
}  // namespace velmo::text
