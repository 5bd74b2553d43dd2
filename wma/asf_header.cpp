/*
 * Parses a whole ASF header object into an AsfHeader: timing and packet fields from File
 * Properties, protection from any encryption object, and attributes from the Content Description,
 * Extended Content Description, Metadata and Metadata Library objects. A Cursor reads
 * little-endian fields and fails stickily on any overrun, so parsers read field after field and
 * check ok() afterwards. Children splits a run of objects by their size fields. ParseAsfHeader
 * returns nullopt when a structural object is unsound, but it parses attribute objects only after
 * the walk and ignores their failures. Attributes are appended in a fixed order of object kinds,
 * so Find, which returns the first match, prefers the earlier kinds.
 */
#include "wma/asf_header.h"

#include <array>

#include "platform/com.h"

namespace velmo::wma {
namespace {

using Guid = com::GUID;

constexpr Guid kHeaderObject{0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kDataObject{0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kFileProperties{0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kContentDescription{0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kExtendedContentDescription{
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr Guid kHeaderExtension{0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kMetadata{0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
constexpr Guid kMetadataLibrary{0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
constexpr std::array<Guid, 3> kEncryptionObjects{{
    {0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xC0, 0x4F, 0xB9, 0xDC, 0xD4}},  // content
    {0x298AE614, 0x2622, 0x4C17, {0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C}},  // extended
    {0x43058533, 0x6981, 0x49E6, {0x9B, 0x74, 0xAD, 0x12, 0xCB, 0x86, 0xD5, 0x8C}},  // advanced
}};

constexpr size_t kObjectHeaderBytes = 24;  // GUID + 64-bit size

// Reads little-endian values from a span; every read past the end fails and sticks.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  // After a failure left() is 0, which ends loops such as the one in Children.
  size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }

  // Assembles width bytes low byte first; a read past the end returns 0 and marks the cursor
  // failed.
  uint64_t Number(size_t width) {
    if (!Has(width)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }
  uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
  uint64_t U64() { return Number(8); }

  // GUID fields are stored as 32-, 16- and 16-bit little-endian values followed by eight single
  // bytes, so the result compares equal to the constants above.
  Guid ReadGuid() {
    Guid g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    for (auto& b : g.Data4) b = static_cast<uint8_t>(Number(1));
    return g;
  }

  std::span<const uint8_t> Bytes(uint64_t count) {
    if (!Has(count)) return {};
    // The subspan points into the caller's bytes and is valid only as long as they are.
    auto out = bytes_.subspan(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return out;
  }

  // UTF-16LE text of `count` bytes, trailing zero units removed (an odd last byte is dropped).
  std::u16string Text(uint64_t count) {
    const auto raw = Bytes(count);
    std::u16string out;
    out.reserve(raw.size() / 2);
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      out.push_back(static_cast<char16_t>(raw[i] | (raw[i + 1] << 8)));
    }
    while (!out.empty() && out.back() == u'\0') out.pop_back();
    return out;
  }

 private:
  bool Has(uint64_t count) {
    // pos_ never exceeds the span's size, so the subtraction cannot wrap; once ok_ is false, every
    // later read fails.
    if (!ok_ || count > bytes_.size() - pos_) ok_ = false;
    return ok_;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// One child object: its identifier and its body (the bytes after the 24-byte object header).
struct Child {
  Guid id;
  // body points into the span that was passed to Children.
  std::span<const uint8_t> body;
};

// Splits a run of objects; false when one of them does not fit.
bool Children(std::span<const uint8_t> bytes, std::vector<Child>& out) {
  Cursor c(bytes);
  while (c.left() > 0) {
    if (c.left() < kObjectHeaderBytes) return false;
    const Guid id = c.ReadGuid();
    const uint64_t size = c.U64();
    // The size includes the 24-byte object header. A size below that, or a body running past the
    // remaining bytes, rejects the whole run.
    if (size < kObjectHeaderBytes || size - kObjectHeaderBytes > c.left()) return false;
    out.push_back({id, c.Bytes(size - kObjectHeaderBytes)});
  }
  return c.ok();
}

// A typed value; numbers are read from as many bytes as stored (up to 8), so a BOOL stored in
// 2 or 4 bytes reads the same.
AsfAttribute Value(std::u16string name, uint16_t type, Cursor& c, uint64_t length) {
  AsfAttribute a;
  a.name = std::move(name);
  // Types above 6 are treated as binary and their bytes skipped.
  a.type = type <= 6 ? static_cast<AsfValueType>(type) : AsfValueType::kBinary;
  switch (a.type) {
    case AsfValueType::kText:
      a.text = c.Text(length);
      break;
    case AsfValueType::kBool:
    case AsfValueType::kDword:
    case AsfValueType::kQword:
    case AsfValueType::kWord: {
      const auto raw = c.Bytes(length);
      // Bytes beyond eight are ignored; a 4-byte BOOL stored as 01 00 00 00 gives 1.
      for (size_t i = 0; i < raw.size() && i < 8; ++i) a.number |= static_cast<uint64_t>(raw[i]) << (8 * i);
      break;
    }
    default:
      // Other types keep no value, but their bytes are still consumed so the next entry starts in
      // the right place.
      c.Bytes(length);
      break;
  }
  return a;
}

bool ParseFileProperties(std::span<const uint8_t> body, AsfHeader& h) {
  Cursor c(body);
  c.ReadGuid();                  // file id
  c.U64();                       // file size
  c.U64();                       // creation date
  h.dataPackets = c.U64();
  h.playDuration = c.U64();
  c.U64();                       // send duration
  h.prerollMs = c.U64();
  const uint32_t flags = c.U32();
  const uint32_t minPacket = c.U32();
  const uint32_t maxPacket = c.U32();
  h.broadcast = (flags & 1) != 0;
  // packetBytes is a fixed packet size only when the minimum and maximum agree, and 0 otherwise.
  h.packetBytes = minPacket == maxPacket ? minPacket : 0;
  // A body too short for these fields fails, and ParseAsfHeader then rejects the whole header.
  return c.ok();
}

bool ParseContentDescription(std::span<const uint8_t> body, AsfHeader& h) {
  static constexpr std::array<const char16_t*, 5> kNames{u"Title", u"Author", u"Copyright", u"Description",
                                                         u"Rating"};
  Cursor c(body);
  std::array<uint16_t, 5> lengths{};
  // All five 16-bit lengths come before the texts, which follow in kNames order.
  for (auto& l : lengths) l = c.U16();
  for (size_t i = 0; i < kNames.size() && c.ok(); ++i) {
    AsfAttribute a;
    a.name = kNames[i];
    a.type = AsfValueType::kText;
    a.text = c.Text(lengths[i]);
    // The object always carries all five fields; an empty one is not an attribute of the file.
    if (c.ok() && !a.text.empty()) h.attributes.push_back(std::move(a));
  }
  return c.ok();
}

bool ParseExtendedContentDescription(std::span<const uint8_t> body, AsfHeader& h) {
  Cursor c(body);
  const uint16_t count = c.U16();
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    // Each entry stores its name length before the name, then the type and a 16-bit value length
    // before the value.
    const uint16_t nameLength = c.U16();
    std::u16string name = c.Text(nameLength);
    const uint16_t type = c.U16();
    const uint16_t length = c.U16();
    AsfAttribute a = Value(std::move(name), type, c, length);
    if (c.ok()) h.attributes.push_back(std::move(a));
  }
  return c.ok();
}

// Metadata and Metadata Library records share one layout (the first field is reserved in one
// and a language index in the other); only file-level records (stream 0) are kept.
bool ParseMetadataRecords(std::span<const uint8_t> body, AsfHeader& h) {
  Cursor c(body);
  const uint16_t count = c.U16();
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    c.U16();  // reserved / language index
    const uint16_t stream = c.U16();
    const uint16_t nameLength = c.U16();
    const uint16_t type = c.U16();
    const uint32_t length = c.U32();
    // Unlike the extended object, here every length comes before the name, and the value length is
    // 32 bits.
    std::u16string name = c.Text(nameLength);
    AsfAttribute a = Value(std::move(name), type, c, length);
    // Records for other streams are read past but dropped.
    if (c.ok() && stream == 0) h.attributes.push_back(std::move(a));
  }
  return c.ok();
}

bool IsEncryption(const Guid& id) {
  for (const Guid& g : kEncryptionObjects) {
    if (id == g) return true;
  }
  return false;
}

bool ParseHeaderExtension(std::span<const uint8_t> body, AsfHeader& h, std::vector<Child>& metadata,
                          std::vector<Child>& library) {
  Cursor c(body);
  c.ReadGuid();  // reserved
  c.U16();       // reserved
  // The extension's own data size bounds the run of inner objects and must fit in the body.
  const uint32_t size = c.U32();
  const auto inner = c.Bytes(size);
  std::vector<Child> children;
  if (!c.ok() || !Children(inner, children)) return false;
  for (const Child& child : children) {
    // Metadata objects are only collected here and parsed after every top-level object, which
    // keeps the attribute order fixed.
    if (child.id == kMetadata) metadata.push_back(child);
    if (child.id == kMetadataLibrary) library.push_back(child);
    if (IsEncryption(child.id)) h.isProtected = true;
  }
  return true;
}

}  // namespace

uint64_t AsfHeader::Duration() const {
  // Preroll is in milliseconds and play duration in 100 ns units; the product saturates instead of
  // wrapping. A play duration of 40,000,000 with a 3000 ms preroll gives 10,000,000, and a preroll
  // at least as long gives 0.
  const uint64_t preroll = prerollMs > UINT64_MAX / 10000 ? UINT64_MAX : prerollMs * 10000;
  return playDuration > preroll ? playDuration - preroll : 0;
}

const AsfAttribute* AsfHeader::Find(std::u16string_view name) const {
  // Returns the first attribute with that name. Content Description attributes are appended first,
  // so they win over a same-named extended or metadata entry.
  for (const AsfAttribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::optional<uint64_t> AsfHeaderSize(std::span<const uint8_t> first30) {
  Cursor c(first30);
  const Guid id = c.ReadGuid();
  const uint64_t size = c.U64();
  // 30 bytes is the header object's fixed part (identifier, size, count, reserved), so a smaller
  // size cannot be a header.
  if (!c.ok() || id != kHeaderObject || size < 30) return std::nullopt;
  return size;
}

std::optional<AsfHeader> ParseAsfHeader(std::span<const uint8_t> header) {
  Cursor c(header);
  const Guid id = c.ReadGuid();
  const uint64_t size = c.U64();
  c.U32();  // object count (the objects themselves are what counts)
  c.U16();  // reserved
  // The span must hold exactly the header object, as its size field states.
  if (!c.ok() || id != kHeaderObject || size != header.size()) return std::nullopt;

  std::vector<Child> children;
  if (!Children(header.subspan(30), children)) return std::nullopt;

  AsfHeader h;
  h.headerBytes = size;
  bool haveProperties = false;
  std::vector<Child> description, extended, metadata, library;
  for (const Child& child : children) {
    if (child.id == kFileProperties) {
      if (!ParseFileProperties(child.body, h)) return std::nullopt;
      haveProperties = true;
    } else if (child.id == kContentDescription) {
      description.push_back(child);
    } else if (child.id == kExtendedContentDescription) {
      extended.push_back(child);
    } else if (child.id == kHeaderExtension) {
      if (!ParseHeaderExtension(child.body, h, metadata, library)) return std::nullopt;
    } else if (IsEncryption(child.id)) {
      h.isProtected = true;
    }
  }
  // File Properties is the one object the header must contain.
  if (!haveProperties) return std::nullopt;
  // A damaged attribute object loses its attributes, not the file.
  for (const Child& c2 : description) ParseContentDescription(c2.body, h);
  for (const Child& c2 : extended) ParseExtendedContentDescription(c2.body, h);
  for (const Child& c2 : metadata) ParseMetadataRecords(c2.body, h);
  for (const Child& c2 : library) ParseMetadataRecords(c2.body, h);
  return h;
}

std::optional<uint64_t> AsfDataObjectSize(std::span<const uint8_t> first50) {
  Cursor c(first50);
  const Guid id = c.ReadGuid();
  const uint64_t size = c.U64();
  // Only the identifier is checked; the size is returned as stored, read from the first 24 bytes
  // of the span.
  if (!c.ok() || id != kDataObject) return std::nullopt;
  return size;
}

}  // namespace velmo::wma
