// The ASF header parser on headers built here byte by byte: typed values from each attribute
// object, and damaged objects that lose their attributes (or the whole header) without reading
// past their bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wma/asf_header.h"

namespace velmo::wma {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutGuid(Bytes& b, uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
  Put(b, d1, 4);
  Put(b, d2, 2);
  Put(b, d3, 2);
  b.insert(b.end(), d4);
}
void PutText(Bytes& b, const std::u16string& s) {
  for (const char16_t c : s) Put(b, c, 2);
  Put(b, 0, 2);
}
uint16_t TextBytes(const std::u16string& s) { return static_cast<uint16_t>((s.size() + 1) * 2); }

Bytes Object(void (*guid)(Bytes&), const Bytes& body, int64_t sizeChange = 0) {
  Bytes b;
  guid(b);
  Put(b, static_cast<uint64_t>(static_cast<int64_t>(24 + body.size()) + sizeChange), 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
void FilePropertiesId(Bytes& b) { PutGuid(b, 0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}); }
void ExtendedId(Bytes& b) { PutGuid(b, 0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}); }
void DescriptionId(Bytes& b) { PutGuid(b, 0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}); }
void HeaderId(Bytes& b) { PutGuid(b, 0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}); }

Bytes FileProperties() {
  Bytes body(16, 0);             // file id
  Put(body, 1000, 8);            // file size
  Put(body, 0, 8);               // creation date
  Put(body, 3, 8);               // data packets
  Put(body, 50'000'000, 8);      // play duration: 5 s
  Put(body, 49'000'000, 8);      // send duration
  Put(body, 3000, 8);            // preroll: 3 s
  Put(body, 2, 4);               // flags
  Put(body, 4000, 4);            // min packet
  Put(body, 4000, 4);            // max packet
  Put(body, 128000, 4);          // max bitrate
  return Object(&FilePropertiesId, body);
}

// An Extended Content Description entry.
void Entry(Bytes& body, const std::u16string& name, uint16_t type, const Bytes& value) {
  Put(body, TextBytes(name), 2);
  PutText(body, name);
  Put(body, type, 2);
  Put(body, value.size(), 2);
  body.insert(body.end(), value.begin(), value.end());
}
Bytes TextValue(const std::u16string& s) {
  Bytes b;
  PutText(b, s);
  return b;
}

Bytes Header(const std::vector<Bytes>& objects) {
  Bytes children;
  for (const Bytes& o : objects) children.insert(children.end(), o.begin(), o.end());
  Bytes b;
  HeaderId(b);
  Put(b, 30 + children.size(), 8);
  Put(b, objects.size(), 4);
  Put(b, 0x0201, 2);
  b.insert(b.end(), children.begin(), children.end());
  return b;
}

TEST(AsfHeader, ReadsLengthLayoutAndTypedAttributes) {
  Bytes ecd;
  Put(ecd, 4, 2);
  Entry(ecd, u"WM/TrackNumber", 3, {7, 0, 0, 0});
  Entry(ecd, u"WM/Year", 0, TextValue(u"2001"));
  Entry(ecd, u"Flag", 2, {1, 0, 0, 0});
  Entry(ecd, u"Big", 4, {1, 2, 3, 4, 5, 6, 7, 8});
  Bytes cd;
  for (const uint16_t l : {TextBytes(u"T"), uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}}) Put(cd, l, 2);
  PutText(cd, u"T");
  const auto h = ParseAsfHeader(Header({FileProperties(), Object(&ExtendedId, ecd), Object(&DescriptionId, cd)}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Duration(), 20'000'000u);
  EXPECT_EQ(h->dataPackets, 3u);
  EXPECT_EQ(h->packetBytes, 4000u);
  EXPECT_FALSE(h->broadcast);
  EXPECT_FALSE(h->isProtected);
  // The Content Description comes first, whatever the order in the file; empty fields are left out.
  ASSERT_EQ(h->attributes.size(), 5u);
  EXPECT_EQ(h->attributes[0].name, u"Title");
  EXPECT_EQ(h->Find(u"Author"), nullptr);
  EXPECT_EQ(h->Find(u"WM/TrackNumber")->type, AsfValueType::kDword);
  EXPECT_EQ(h->Find(u"WM/TrackNumber")->number, 7u);
  EXPECT_EQ(h->Find(u"WM/Year")->text, u"2001");
  EXPECT_EQ(h->Find(u"Flag")->type, AsfValueType::kBool);
  EXPECT_EQ(h->Find(u"Big")->number, 0x0807060504030201u);
}

TEST(AsfHeader, DamagedAttributeObjectKeepsWhatCameBeforeTheDamage) {
  Bytes ecd;
  Put(ecd, 3, 2);  // three entries promised, one and a half present
  Entry(ecd, u"WM/Year", 0, TextValue(u"2001"));
  Put(ecd, 200, 2);  // a name longer than what is left
  PutText(ecd, u"X");
  const auto h = ParseAsfHeader(Header({FileProperties(), Object(&ExtendedId, ecd)}));
  ASSERT_TRUE(h);
  ASSERT_EQ(h->attributes.size(), 1u);
  EXPECT_EQ(h->attributes[0].text, u"2001");
}

TEST(AsfHeader, MalformedHeadersAreRefused) {
  const Bytes good = Header({FileProperties()});
  ASSERT_TRUE(ParseAsfHeader(good));

  Bytes wrongSize = good;
  wrongSize[16] += 1;  // the header object's size disagrees with its bytes
  EXPECT_FALSE(ParseAsfHeader(wrongSize));

  EXPECT_FALSE(ParseAsfHeader(Header({})));  // no file properties
  EXPECT_FALSE(ParseAsfHeader(Header({Object(&FilePropertiesId, Bytes(10, 0))})));  // properties cut
  // A child object claiming more bytes than its parent holds, or fewer than its own header.
  EXPECT_FALSE(ParseAsfHeader(Header({FileProperties(), Object(&ExtendedId, Bytes(4, 0), 1)})));
  EXPECT_FALSE(ParseAsfHeader(Header({FileProperties(), Object(&ExtendedId, Bytes(4, 0), -20)})));
  Bytes hugeChild = Header({FileProperties(), Object(&ExtendedId, Bytes(4, 0))});
  hugeChild[hugeChild.size() - 4 - 8 + 7] = 0xFF;  // size 0xFF00...: far past everything
  EXPECT_FALSE(ParseAsfHeader(hugeChild));
  EXPECT_FALSE(ParseAsfHeader(Bytes(good.begin(), good.begin() + 20)));
}

TEST(AsfHeader, SizeOfTheHeaderObjectFromTheFirstBytes) {
  const Bytes good = Header({FileProperties()});
  EXPECT_EQ(AsfHeaderSize(std::span(good).first(30)), good.size());
  EXPECT_FALSE(AsfHeaderSize(std::span(good).first(20)));
  Bytes other = good;
  other[0] ^= 1;
  EXPECT_FALSE(AsfHeaderSize(std::span(other).first(30)));
}

}  // namespace
}  // namespace velmo::wma
