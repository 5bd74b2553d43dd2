/*
 * Serializes text attributes into ASF Content Description and Extended Content Description
 * objects, sizes placeholder entries for a muxer, and patches a finished header object in place.
 * BuildDescriptionObjects produces the bytes. MakePlaceholder takes their length and returns
 * entries whose extended object is exactly that length, or larger by at least a padding object's
 * header. ReplacePlaceholder later finds the extended object of exactly the placeholder's size and
 * overwrites it with those bytes plus a padding object, so the header's total size never changes.
 * SetPlayDuration rewrites one File Properties field in the same in-place way. Every multi-byte
 * value is little-endian, and each object's 64-bit size sits 16 bytes after its start.
 */
#include "wma/asf_description.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmo::wma {
namespace {

using Guid = std::array<uint8_t, 16>;

// Object identifiers as stored (first three fields little-endian).
constexpr Guid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kContentDescription{0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentDescription{0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                           0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kFileProperties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kPadding{0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                        0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

constexpr size_t kObjectHeaderBytes = 24;  // identifier and 64-bit size
constexpr size_t kHeaderObjectBytes = 30;  // plus object count and two reserved bytes
// The Content Description's fields in stored order.
constexpr std::array<std::u16string_view, 5> kContentFields{u"Title", u"Author", u"Copyright", u"Description",
                                                            u"Rating"};

// The muxer's extended object: object header, count, and per entry two 16-bit lengths, the
// type and the two terminated UTF-16 strings. Placeholder names are one letter.
constexpr size_t kExtendedFixedBytes = kObjectHeaderBytes + 2;
// Per placeholder entry: name length (2), a one-letter name with terminator (4), type (2), value
// length (2) and the value's terminator (2), giving 12 bytes before its letters.
constexpr size_t kPlaceholderEntryBytes = 2 + 4 + 2 + 2 + 2;  // without the value's letters
// Capping letters per value keeps its byte count, 2 × (30000 + 1) = 60002, within the 16-bit
// length field.
constexpr size_t kPlaceholderMaxLetters = 30000;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) PutU16(out, c);
  PutU16(out, 0);
}

// Byte count of a terminated UTF-16 string: u"Abc" takes (3 + 1) × 2 = 8.
uint32_t TextBytes(std::u16string_view text) { return static_cast<uint32_t>((text.size() + 1) * 2); }

bool IsContentField(std::u16string_view name) {
  return std::find(kContentFields.begin(), kContentFields.end(), name) != kContentFields.end();
}

// Starts an object; FinishObject fills in its size.
size_t BeginObject(std::vector<uint8_t>& out, const Guid& id) {
  // Returns the object's offset in out; its size stays 0 until FinishObject patches the 8 bytes at
  // offset 16.
  const size_t start = out.size();
  out.insert(out.end(), id.begin(), id.end());
  PutU64(out, 0);
  return start;
}

void FinishObject(std::vector<uint8_t>& out, size_t start) {
  // The size covers the object's own 24-byte header plus everything appended since BeginObject.
  const uint64_t size = out.size() - start;
  for (int i = 0; i < 8; ++i) out[start + 16 + i] = static_cast<uint8_t>(size >> (8 * i));
}

uint64_t ReadU64(const uint8_t* p) {
  uint64_t v = 0;
  // Reading from the last byte down assembles a little-endian value.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsGuid(const uint8_t* p, const Guid& id) { return std::memcmp(p, id.data(), id.size()) == 0; }

}  // namespace

void SetTextAttribute(std::vector<AsfTextAttribute>& attributes, std::u16string_view name,
                      std::u16string_view value) {
  // The scan keeps names unique, so BuildDescriptionObjects sees each name only once.
  for (AsfTextAttribute& a : attributes) {
    if (a.name == name) {
      a.value = value;
      return;
    }
  }
  attributes.push_back({std::u16string(name), std::u16string(value)});
}

std::vector<uint8_t> BuildDescriptionObjects(const std::vector<AsfTextAttribute>& attributes) {
  std::vector<uint8_t> out;
  // content holds one pointer per Content Description field, in stored order. A field that is
  // never set stays null and is written with length 0 and no text.
  std::array<const std::u16string*, 5> content{};
  size_t extendedCount = 0;
  for (const AsfTextAttribute& a : attributes) {
    const auto field = std::find(kContentFields.begin(), kContentFields.end(), a.name);
    if (field != kContentFields.end()) {
      content[static_cast<size_t>(field - kContentFields.begin())] = &a.value;
    } else {
      ++extendedCount;
    }
  }
  // The Content Description object is written only when at least one of the five fields is set,
  // and all five lengths come before any text.
  if (std::any_of(content.begin(), content.end(), [](const auto* v) { return v != nullptr; })) {
    const size_t start = BeginObject(out, kContentDescription);
    for (const auto* v : content) PutU16(out, v ? TextBytes(*v) : 0);
    for (const auto* v : content) {
      if (v) PutText(out, *v);
    }
    FinishObject(out, start);
  }
  if (extendedCount > 0) {
    const size_t start = BeginObject(out, kExtendedContentDescription);
    PutU16(out, static_cast<uint32_t>(extendedCount));
    for (const AsfTextAttribute& a : attributes) {
      // Entries follow the attribute order and skip the five Content Description names counted out
      // above.
      if (IsContentField(a.name)) continue;
      PutU16(out, TextBytes(a.name));
      PutText(out, a.name);
      PutU16(out, 0);  // text
      PutU16(out, TextBytes(a.value));
      PutText(out, a.value);
    }
    FinishObject(out, start);
  }
  return out;
}

Placeholder MakePlaceholder(size_t objectBytes) {
  // The smallest extended object the muxer writes holds one entry with an empty value; a
  // smaller set of objects leaves room for a padding object after it.
  size_t target = objectBytes;
  // Below the smallest possible placeholder object (26 + 12 = 38 bytes) the target grows by a
  // padding header, so its difference from objectBytes is either 0 or at least 24: an objectBytes
  // of 30 becomes 54.
  if (target < kExtendedFixedBytes + kPlaceholderEntryBytes) target += kObjectHeaderBytes;
  target = std::max(target, kExtendedFixedBytes + kPlaceholderEntryBytes);
  // A placeholder object is always 38 bytes plus twice its letters, so its size is even; an odd
  // target is rounded up.
  target += target % 2;
  const size_t perEntryMax = kPlaceholderEntryBytes + 2 * kPlaceholderMaxLetters;
  // Uses the fewest entries, at least one, that can hold the target at up to 60012 bytes each.
  const size_t entries = std::max<size_t>(1, (target - kExtendedFixedBytes + perEntryMax - 1) / perEntryMax);
  // The letters left after the fixed parts fill the entries in order, at most 30000 each. A target
  // of 100026 gives two entries, of 30000 and 19988 letters. Every letter is placed, so
  // objectBytes comes out equal to target.
  size_t letters = (target - kExtendedFixedBytes - entries * kPlaceholderEntryBytes) / 2;
  Placeholder p;
  for (size_t i = 0; i < entries; ++i) {
    const size_t mine = std::min(letters, kPlaceholderMaxLetters);
    letters -= mine;
    // One-letter names the muxer keeps as they are (objects up to kMaxDescriptionBytes need
    // at most 18 of them).
    p.entries.emplace_back(std::string(1, static_cast<char>('a' + i % 26)), std::string(mine, 'x'));
  }
  p.objectBytes = kExtendedFixedBytes;
  // Recomputes the size from the entries as laid out in the extended object: for the 54-byte case,
  // 26 + 4 + 2 + 18 + 4 = 54.
  for (const auto& [name, value] : p.entries) p.objectBytes += 2 * (name.size() + 1) + 2 + 2 * (value.size() + 1) + 4;
  return p;
}

bool ReplacePlaceholder(std::vector<uint8_t>& header, std::span<const uint8_t> objects, size_t objectBytes) {
  // The header must be a complete header object whose size field matches the vector, because the
  // walk below depends on that.
  if (header.size() < kHeaderObjectBytes || !IsGuid(header.data(), kHeaderObject)) return false;
  if (ReadU64(header.data() + 16) != header.size()) return false;
  if (objects.size() > objectBytes) return false;
  const size_t padding = objectBytes - objects.size();
  // Leftover space of 1 to 23 bytes cannot hold a padding object, so it is refused before anything
  // is written.
  if (padding != 0 && padding < kObjectHeaderBytes) return false;
  size_t offset = kHeaderObjectBytes;
  // Children start after the 30-byte header object. Each must be at least 24 bytes and end inside
  // the header, or the walk stops with header unchanged.
  while (header.size() - offset >= kObjectHeaderBytes) {
    const uint64_t size = ReadU64(header.data() + offset + 16);
    if (size < kObjectHeaderBytes || size > header.size() - offset) return false;
    // Only an extended object of exactly objectBytes is taken; extended objects of any other size
    // are passed over.
    if (IsGuid(header.data() + offset, kExtendedContentDescription) && size == objectBytes) {
      uint8_t* at = header.data() + offset;
      std::copy(objects.begin(), objects.end(), at);
      size_t added = 0;
      // Counts the objects just written by following each one's size field, as
      // BuildDescriptionObjects laid them out.
      for (size_t o = 0; o < objects.size(); o += ReadU64(at + o + 16)) ++added;
      if (padding != 0) {
        std::vector<uint8_t> pad;
        const size_t start = BeginObject(pad, kPadding);
        // The padding body is zeros and its size field equals the leftover bytes, so the
        // replacement fills exactly the placeholder's span.
        pad.resize(padding, 0);
        FinishObject(pad, start);
        std::copy(pad.begin(), pad.end(), at + objects.size());
        ++added;
      }
      // The object count at offset 24 gains the added objects and loses the placeholder: a content
      // object, an extended object and a padding object give 3 - 1 = 2 more.
      WriteU32(header.data() + 24, ReadU32(header.data() + 24) + static_cast<uint32_t>(added) - 1);
      return true;
    }
    offset += size;
  }
  return false;
}

bool SetPlayDuration(std::vector<uint8_t>& header, uint64_t samples, uint32_t sampleRate) {
  // File Properties: after its object header, file id (16), file size, creation date, packet
  // count, play duration, send duration, preroll (8 each, the preroll in milliseconds).
  constexpr size_t kPlayDuration = kObjectHeaderBytes + 16 + 3 * 8;
  constexpr size_t kPreroll = kPlayDuration + 2 * 8;
  if (sampleRate == 0 || header.size() < kHeaderObjectBytes || !IsGuid(header.data(), kHeaderObject)) return false;
  if (ReadU64(header.data() + 16) != header.size()) return false;
  size_t offset = kHeaderObjectBytes;
  while (header.size() - offset >= kObjectHeaderBytes) {
    const uint64_t size = ReadU64(header.data() + offset + 16);
    if (size < kObjectHeaderBytes || size > header.size() - offset) return false;
    if (IsGuid(header.data() + offset, kFileProperties)) {
      if (size < kPreroll + 8) return false;
      uint8_t* at = header.data() + offset;
      const uint64_t prerollMs = ReadU64(at + kPreroll);
      // Audio length in 100 ns units, rounded to nearest: 44100 samples at 44100 Hz give
      // 10,000,000. With a 3000 ms preroll the field becomes 30,000,000 + 10,000,000 = 40,000,000.
      const uint64_t audio = (samples * 10000000 + sampleRate / 2) / sampleRate;
      WriteU64(at + kPlayDuration, prerollMs * 10000 + audio);
      return true;
    }
    offset += size;
  }
  return false;
}

// Reads only the identifier and size; 0 means the bytes do not start a header object.
uint64_t AsfHeaderObjectSize(std::span<const uint8_t> first30) {
  if (first30.size() < kHeaderObjectBytes || !IsGuid(first30.data(), kHeaderObject)) return 0;
  return ReadU64(first30.data() + 16);
}

}  // namespace velmo::wma
