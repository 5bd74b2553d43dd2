// The formats the build declares (VELMO_BUILT_FORMATS in engine/CMakeLists.txt) are exactly
// those with a registered decoder and a registered encoder: a codec file left out of the
// source lists, or a codec compiled in without being declared, fails here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "common/format_table.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"

namespace velmo {
namespace {

std::set<std::string> DeclaredFormats() {
  std::set<std::string> names;
  std::istringstream list(VELMO_BUILT_FORMATS);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.insert(name);
  }
  return names;
}

TEST(CodecRegistration, EveryDeclaredFormatIsKnownToTheFormatTable) {
  const auto declared = DeclaredFormats();
  ASSERT_FALSE(declared.empty());
  for (const std::string& name : declared) {
    EXPECT_NE(FindFormatByName(name), nullptr) << name << " has no row in the format table";
  }
}

TEST(CodecRegistration, DeclaredFormatsAndRegisteredCodecsAgree) {
  const auto declared = DeclaredFormats();
  for (const FormatFacts& format : kFormats) {
    const std::string name(format.name);
    const bool isDeclared = declared.count(name) != 0;
    EXPECT_EQ(engine::CreateDecoder(format.code) != nullptr, isDeclared)
        << name << (isDeclared ? ": declared but no decoder is registered"
                               : ": a decoder is registered but the build does not declare it");
    EXPECT_EQ(engine::CreateEncoder(format.code) != nullptr, isDeclared)
        << name << (isDeclared ? ": declared but no encoder is registered"
                               : ": an encoder is registered but the build does not declare it");
  }
}

TEST(CodecRegistration, UnknownCodesGetNoCodec) {
  for (const uint32_t code : {uint32_t{kFormatNone}, kLastFormat + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(engine::CreateDecoder(code), nullptr) << code;
    EXPECT_EQ(engine::CreateEncoder(code), nullptr) << code;
  }
}

}  // namespace
}  // namespace velmo
