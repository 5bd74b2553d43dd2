// The writer's attribute objects: where each name goes, the placeholder that reserves their
// room in the muxer's header, and the replacement in a header.
#include <gtest/gtest.h>

#include <cstring>

#include "wma/asf_description.h"

namespace velmo::wma {
namespace {

// Reads eight bytes little-endian starting at `at`, the layout of object sizes here; byte at+7 is
// the most significant.
uint64_t U64At(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// A header object holding `children` (each a whole object).
std::vector<uint8_t> Header(const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> h{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  // A 30-byte prefix: 16-byte identifier, 8-byte size at 16 (filled in last), child count at 24,
  // then bytes 28 and 29 set to 1 and 2.
  h.resize(30, 0);
  h[24] = static_cast<uint8_t>(children.size());
  h[28] = 1;
  h[29] = 2;
  for (const auto& c : children) h.insert(h.end(), c.begin(), c.end());
  // The size is written only after the children are appended, so it covers the whole object.
  for (int i = 0; i < 8; ++i) h[16 + i] = static_cast<uint8_t>(h.size() >> (8 * i));
  return h;
}

// The extended object a muxer writes from placeholder entries.
std::vector<uint8_t> MuxerExtendedObject(const Placeholder& p) {
  std::vector<uint8_t> o{0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
  o.resize(24, 0);
  auto u16 = [&](size_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto text = [&](const std::string& s) {
    // Each string is a byte length of (characters + terminator) * 2, then one 16-bit unit per
    // char; "ab" gives 6, a, b, 0.
    u16((s.size() + 1) * 2);
    for (char c : s) u16(static_cast<uint8_t>(c));
    u16(0);
  };
  u16(p.entries.size());
  for (const auto& [name, value] : p.entries) {
    text(name);
    // A zero 16-bit word is written between every name and its value.
    u16(0);
    text(value);
  }
  for (int i = 0; i < 8; ++i) o[16 + i] = static_cast<uint8_t>(o.size() >> (8 * i));
  return o;
}

TEST(AsfDescription, ContentFieldsAndOthersGoToTheirObjects) {
  std::vector<AsfTextAttribute> a;
  SetTextAttribute(a, u"WM/AlbumTitle", u"Альбом");
  SetTextAttribute(a, u"Title", u"父");
  SetTextAttribute(a, u"Description", u"d");
  SetTextAttribute(a, u"Title", u"T2");  // replaces, keeps its place
  const auto objects = BuildDescriptionObjects(a);
  // Content description: 24 + 5 lengths + "T2" and "d" with terminators.
  const size_t content = 24 + 10 + 6 + 4;
  // Only Title and Description belong to the content object, so the album title must follow it,
  // and the objects run past `content`.
  ASSERT_GT(objects.size(), content);
  EXPECT_EQ(objects[0], 0x33);
  EXPECT_EQ(U64At(objects, 16), content);
  EXPECT_EQ(objects[24], 6);   // title bytes
  EXPECT_EQ(objects[26], 0);   // author absent
  EXPECT_EQ(objects[30], 4);   // description bytes
  EXPECT_EQ(objects[content], 0x40);
  EXPECT_EQ(U64At(objects, content + 16), objects.size() - content);
  // The single extended entry is WM/AlbumTitle.
  EXPECT_EQ(objects[content + 24], 1);  // one extended entry
  // An empty attribute list yields no objects at all.
  EXPECT_TRUE(BuildDescriptionObjects({}).empty());
}

TEST(AsfDescription, PlaceholderReservesExactlyOrWithRoomForPadding) {
  // Sizes grow by about half each step (36, 56, 86, ...) below 200000, and each is rounded up to
  // even before a placeholder is made.
  for (size_t bytes = 36; bytes < 200000; bytes = bytes * 3 / 2 + 2) {
    const size_t even = bytes + bytes % 2;
    const Placeholder p = MakePlaceholder(even);
    EXPECT_EQ(MuxerExtendedObject(p).size(), p.objectBytes) << even;
    ASSERT_GE(p.objectBytes, even);
    const size_t rest = p.objectBytes - even;
    // Any surplus must be zero or at least 24 bytes, the size of an object's identifier and size
    // fields.
    EXPECT_TRUE(rest == 0 || rest >= 24) << even;
  }
}

TEST(AsfDescription, ReplacesThePlaceholderAndCountsTheObjects) {
  for (const std::vector<AsfTextAttribute>& attrs :
       {std::vector<AsfTextAttribute>{{u"Title", u"x"}},
        std::vector<AsfTextAttribute>{{u"Title", u"Ω"}, {u"WM/Year", u"1999"}, {u"WM/Genre", std::u16string(40000, u'g')}}}) {
    const auto objects = BuildDescriptionObjects(attrs);
    const Placeholder p = MakePlaceholder(objects.size());
    const std::vector<uint8_t> before(40, 0x11);  // stands for the file properties
    // A 40-byte child whose size field alone is set, so the header walk can step over it.
    std::vector<uint8_t> other(24 + 16, 0);
    other[16] = static_cast<uint8_t>(other.size());
    auto header = Header({other, MuxerExtendedObject(p)});
    const size_t size = header.size();
    ASSERT_TRUE(ReplacePlaceholder(header, objects, p.objectBytes));
    // Replacement keeps the header's length: the placeholder's room is reused exactly.
    EXPECT_EQ(header.size(), size);
    EXPECT_EQ(0, std::memcmp(header.data() + 30 + other.size(), objects.data(), objects.size()));
    const size_t written = objects.size() == p.objectBytes ? 0 : 1;
    // One object when only Title is set and two otherwise, plus one for leftover room; the 1 in
    // the next check is the filler child.
    const size_t objectCount = (attrs.size() > 1 ? 2 : 1) + written;
    EXPECT_EQ(header[24], 1 + objectCount);
    // Every child object lines up with the end of the header.
    size_t at = 30;
    while (at < header.size()) at += U64At(header, at + 16);
    EXPECT_EQ(at, header.size());
  }
}

TEST(AsfDescription, RefusesHeadersWithoutThePlaceholder) {
  const auto objects = BuildDescriptionObjects({{u"Title", u"abc"}});
  const Placeholder p = MakePlaceholder(objects.size());
  auto good = Header({MuxerExtendedObject(p)});

  // Each broken copy must be refused and left untouched: the header size off by two, a first child
  // whose size runs past the end, and a child of the right size that is not the extended object.
  auto wrongSize = good;
  wrongSize[16] += 2;
  auto runsPast = good;
  runsPast[30 + 16] = 0xFF;
  auto noExtended = Header({std::vector<uint8_t>(p.objectBytes, 0)});
  noExtended[30 + 16] = static_cast<uint8_t>(p.objectBytes);
  auto tooSmall = good;
  for (auto* h : {&wrongSize, &runsPast, &noExtended}) {
    const auto copy = *h;
    EXPECT_FALSE(ReplacePlaceholder(*h, objects, p.objectBytes));
    EXPECT_EQ(*h, copy);
  }
  // A placeholder size two bytes larger than the real one is refused.
  EXPECT_FALSE(ReplacePlaceholder(tooSmall, objects, p.objectBytes + 2));
  std::vector<uint8_t> empty;
  // An empty header is refused.
  EXPECT_FALSE(ReplacePlaceholder(empty, objects, p.objectBytes));
  EXPECT_TRUE(ReplacePlaceholder(good, objects, p.objectBytes));
}

}  // namespace
}  // namespace velmo::wma

namespace velmo::wma {
namespace {

TEST(AsfDescription, PlayDurationIsTheAudioPlusThePreroll) {
  // A File Properties object: identifier, size, and 80 bytes of fields.
  std::vector<uint8_t> properties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  // 24 bytes of identifier and size, then the fields; preroll sits at byte 24 + 16 + 5 * 8 = 80,
  // play duration at 64.
  properties.resize(104, 0);
  properties[16] = 104;
  properties[24 + 16 + 5 * 8] = 0x1C;  // preroll 3100 ms
  properties[24 + 16 + 5 * 8 + 1] = 0x0C;
  auto header = Header({properties});
  ASSERT_TRUE(SetPlayDuration(header, 66150, 44100));
  // 66150 frames at 44100 Hz are 1.5 s; at 10000 units per millisecond that is 15000000, and the
  // 3100 ms preroll adds 31000000.
  EXPECT_EQ(U64At(header, 30 + 24 + 16 + 3 * 8), 31000000u + 15000000u);
  auto without = Header({std::vector<uint8_t>(40, 0)});
  without[30 + 16] = 40;
  const auto copy = without;
  // A header without a File Properties child is refused and left unchanged.
  EXPECT_FALSE(SetPlayDuration(without, 1, 44100));
  EXPECT_EQ(without, copy);
  // A zero sample rate is refused.
  EXPECT_FALSE(SetPlayDuration(header, 1, 0));
}

}  // namespace
}  // namespace velmo::wma
