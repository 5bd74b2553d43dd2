/*
 * Finds and parses the tags at the end of a file or memory image. The last kId3v1Size bytes are
 * taken as an ID3v1 block when they start with "TAG", and an APE tag is then looked for whose
 * footer ends just before that block, or at the end of the file. Analysis runs once, lazily
 * through EnsureAnalyzed, and fills fields_, the flags, the version and the byte count that the
 * accessors return. Items from the APE tag, or from the ID3v1 block when no APE tag was read, all
 * enter fields_ through AddField, which keeps keys unique regardless of ASCII case. GetText and
 * ReadApeTags turn held items into UTF-8 text.
 */
#include "engine/tags/ape_tag_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "engine/tags/genres.h"
#include "engine/tags/id3v1.h"
#include "engine/tags/tag_text.h"
#include "platform/text.h"

namespace velmo::tags {
namespace {

constexpr uint32_t kHasHeader = 1u << 31;
constexpr uint32_t kIsHeader = 1u << 29;
constexpr uint32_t kMaxVersion = 2000;
constexpr size_t kItemFixedBytes = 8;  // value size and flags

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct Footer {
  uint32_t version = 0;
  uint32_t size = 0;
  uint32_t count = 0;
  uint32_t flags = 0;
};

// Example: a footer with version 2000, size 32, count 0 and flags 0 is accepted and describes a
// tag with no items. A size below 32, a count above kApeMaxItemCount or the header bit set rejects
// it before any item bytes are allocated.
bool AcceptFooter(const std::array<uint8_t, kApeFooterSize>& b, Footer& f) {
  if (std::memcmp(b.data(), "APETAGEX", 8) != 0) return false;
  f.version = Le32(&b[8]);
  f.size = Le32(&b[12]);
  f.count = Le32(&b[16]);
  f.flags = Le32(&b[20]);
  return f.version <= kMaxVersion && f.count <= kApeMaxItemCount && f.size >= kApeFooterSize &&
         f.size <= kApeFooterSize + kApeMaxItemBytes && (f.flags & kIsHeader) == 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An ID3v1 slot as an item value: cut at its width, trailing spaces and zero bytes removed,
// ended at its first zero byte, then converted from ISO-8859-1 to UTF-8.
std::string Id3v1SlotText(std::span<const uint8_t> block, size_t at, size_t width) {
  // Example: the slot bytes "Abc", a zero byte, "xy" and then spaces give "Abc": the trailing
  // spaces are removed first, then everything from the first zero byte.
  auto slot = block.subspan(at, width);
  size_t end = slot.size();
  while (end > 0 && (slot[end - 1] == ' ' || slot[end - 1] == 0)) --end;
  const auto zero = std::find(slot.begin(), slot.begin() + static_cast<long>(end), uint8_t{0});
  end = static_cast<size_t>(zero - slot.begin());
  return text::Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(slot.data()), end));
}

}  // namespace

ApeTagReader::ApeTagReader(const std::string& path, bool analyzeNow) {
  file_.Open(path);
  if (analyzeNow) EnsureAnalyzed();
}

ApeTagReader::ApeTagReader(std::span<const uint8_t> fileBytes, bool analyzeNow) {
  file_.OpenMemory(fileBytes);
  if (analyzeNow) EnsureAnalyzed();
}

bool ApeTagReader::HasApeTag() {
  EnsureAnalyzed();
  return hasApeTag_;
}

bool ApeTagReader::HasId3v1Tag() {
  EnsureAnalyzed();
  return hasId3v1_;
}

int ApeTagReader::Version() {
  EnsureAnalyzed();
  return version_;
}

int64_t ApeTagReader::TagBytes() {
  EnsureAnalyzed();
  return tagBytes_;
}

const std::vector<ApeTagField>& ApeTagReader::Fields() {
  EnsureAnalyzed();
  return fields_;
}

void ApeTagReader::EnsureAnalyzed() {
  if (analyzed_) return;
  // The flag is set before the analysis runs, so a failed allocation does not make every later
  // accessor run the analysis again.
  analyzed_ = true;
  try {
    Analyze();
  } catch (const std::bad_alloc&) {
    // What was found before the allocation failed stays.
  }
}

void ApeTagReader::Analyze() {
  fields_.clear();
  version_ = -1;
  tagBytes_ = 0;
  if (!file_.IsOpen()) return;
  // The read position is saved here and restored at the end, so analysing does not move the
  // reader's position.
  const int64_t position = file_.Position();
  const int64_t size = file_.Size();

  int64_t apeEnd = size;
  Id3v1Block id3v1{};
  if (size >= static_cast<int64_t>(kId3v1Size) && file_.Seek(-static_cast<int64_t>(kId3v1Size), TagFileReader::Origin::kEnd) &&
      file_.Read(id3v1.data(), id3v1.size()) == static_cast<int64_t>(kId3v1Size) &&
      std::memcmp(id3v1.data(), "TAG", 3) == 0) {
    hasId3v1_ = true;
    tagBytes_ += static_cast<int64_t>(kId3v1Size);
    apeEnd = size - static_cast<int64_t>(kId3v1Size);
  }

  // ID3v1 items are added only when no APE tag was read, so an APE value is never replaced by its
  // shorter ID3v1 copy.
  if (!ReadApeTagEndingAt(apeEnd) && hasId3v1_) AddId3v1Items(id3v1);
  file_.Seek(position, TagFileReader::Origin::kBegin);
}

bool ApeTagReader::ReadApeTagEndingAt(int64_t end) {
  if (end < static_cast<int64_t>(kApeFooterSize)) return false;
  const int64_t footerAt = end - static_cast<int64_t>(kApeFooterSize);
  std::array<uint8_t, kApeFooterSize> raw{};
  Footer footer;
  if (!file_.Seek(footerAt, TagFileReader::Origin::kBegin) ||
      file_.Read(raw.data(), raw.size()) != static_cast<int64_t>(kApeFooterSize) || !AcceptFooter(raw, footer)) {
    return false;
  }
  // The items end where the footer begins; they cannot start before the file does.
  const int64_t itemBytes = static_cast<int64_t>(footer.size) - static_cast<int64_t>(kApeFooterSize);
  // Example: a footer at offset 100 with a tag size of 164 needs 132 item bytes, more than the 100
  // bytes before the footer, so the tag is rejected.
  if (itemBytes > footerAt) return false;
  std::vector<uint8_t> items(static_cast<size_t>(itemBytes));
  if (!file_.Seek(footerAt - itemBytes, TagFileReader::Origin::kBegin) ||
      file_.Read(items.data(), items.size()) != itemBytes) {
    return false;
  }
  hasApeTag_ = true;
  version_ = static_cast<int>(footer.version);
  // footer.size counts the items and the footer but not the header, so 32 is added when bit 31
  // says a header precedes them: size 132 with a header gives 164 bytes.
  tagBytes_ += static_cast<int64_t>(footer.size) + ((footer.flags & kHasHeader) ? static_cast<int64_t>(kApeFooterSize) : 0);
  // Only version 2000 is read as UTF-8; version 1000 and any other accepted version are read as
  // ISO-8859-1.
  ParseItems(items, footer.count, footer.version == kMaxVersion ? ApeText::kUtf8 : ApeText::kLatin1);
  return true;
}

void ApeTagReader::ParseItems(std::span<const uint8_t> items, uint32_t count, ApeText text) {
  size_t pos = 0;
  for (uint32_t n = 0; n < count; ++n) {
    const size_t left = items.size() - pos;
    if (left < kItemFixedBytes) return;
    // Widening to 64 bits keeps valueSize + kItemFixedBytes from wrapping when the size field is
    // near 0xFFFFFFFF.
    const uint64_t valueSize = Le32(&items[pos]);
    const uint32_t flags = Le32(&items[pos + 4]);
    if (valueSize + kItemFixedBytes > left) return;
    // The key and its zero byte must lie within what the value leaves.
    const size_t keyRoom = left - kItemFixedBytes - static_cast<size_t>(valueSize);
    const size_t keyAt = pos + kItemFixedBytes;
    size_t keyLength = 0;
    while (keyLength < keyRoom && items[keyAt + keyLength] != 0) {
      const uint8_t c = items[keyAt + keyLength];
      // A key byte outside 0x20..0x7E means the item table is damaged, so parsing stops and keeps
      // the items already added.
      if (c < 0x20 || c > 0x7E) return;
      ++keyLength;
    }
    if (keyLength == keyRoom) return;  // no terminating zero
    const std::string_view key(reinterpret_cast<const char*>(&items[keyAt]), keyLength);
    const auto value = items.subspan(keyAt + keyLength + 1, static_cast<size_t>(valueSize));
    // A read-only item already held under the key stops the parse; a zero-length value removes the
    // held item instead of adding one.
    if (!AddField(key, value, flags, text)) return;
    pos = keyAt + keyLength + 1 + static_cast<size_t>(valueSize);
  }
}

void ApeTagReader::AddId3v1Items(std::span<const uint8_t> b) {
  auto add = [this](std::string_view key, const std::string& value) {
    if (!value.empty()) AddField(key, AsBytes(value), 0, ApeText::kUtf8);
  };
  add("Artist", Id3v1SlotText(b, 33, 30));
  add("Album", Id3v1SlotText(b, 63, 30));
  add("Title", Id3v1SlotText(b, 3, 30));
  // The whole comment slot: in an ID3v1.1 block the zero at 125 ends it at 28 bytes.
  add("Comment", Id3v1SlotText(b, 97, 30));
  add("Year", Id3v1SlotText(b, 93, 4));
  // The ID3v1.1 track number counts only when byte 125 is zero and byte 126 is not: a byte 126 of
  // 7 gives "7".
  if (b[125] == 0 && b[126] != 0) add("Track", std::to_string(b[126]));
  const uint8_t genre = b[127];
  // Names come from the wide genre list, so byte 85 gives "Bebop"; a byte beyond the list, such as
  // 255, gives "Undefined".
  add("Genre", genre < kGenreCount ? *text::Utf16ToUtf8(WideGenreNames[genre]) : std::string("Undefined"));
}

std::vector<ApeTagField>::iterator ApeTagReader::FindField(std::string_view key) {
  return std::find_if(fields_.begin(), fields_.end(),
                      [key](const ApeTagField& f) { return EqualsIgnoringCase(f.key, key); });
}

const ApeTagField* ApeTagReader::Find(std::string_view key) {
  EnsureAnalyzed();
  const auto it = FindField(key);
  return it == fields_.end() ? nullptr : &*it;
}

bool ApeTagReader::AddField(std::string_view key, std::span<const uint8_t> value, uint32_t flags, ApeText text) {
  const auto held = FindField(key);
  // The read-only check comes first, so neither a removal nor a replacement can touch a read-only
  // item.
  if (held != fields_.end() && held->ReadOnly()) return false;
  if (value.empty()) {
    if (held != fields_.end()) fields_.erase(held);
    return true;
  }
  ApeTagField field{std::string(key), std::vector<uint8_t>(value.begin(), value.end()), flags, text};
  if (held != fields_.end()) {
    *held = std::move(field);
  } else if (fields_.size() < kMaxFields) {
    fields_.push_back(std::move(field));
  }
  return true;
}

int ApeTagReader::GetText(std::string_view key, std::string& out) {
  out.clear();
  const ApeTagField* field = Find(key);
  // Types 1 (binary) and 3 (reserved) are refused; text values and external-locator values are
  // both returned as text.
  if (field == nullptr || field->Type() == 1 || field->Type() == 3) return -1;
  // Example: a value of "Rock", a zero byte, then "junk" gives "Rock".
  const auto zero = std::find(field->value.begin(), field->value.end(), uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(field->value.data()),
                             static_cast<size_t>(zero - field->value.begin()));
  try {
    out = field->text == ApeText::kUtf8 ? Utf8Lossy(raw) : text::Latin1ToUtf8(raw);
  } catch (const std::bad_alloc&) {
    out.clear();
    return -1;
  }
  return 0;
}

bool ReadApeTags(ApeTagReader& reader, TagRecord& out) {
  out = TagRecord{};
  // The result is true when either tag is present, even if none of the keys is held.
  if (!reader.HasApeTag() && !reader.HasId3v1Tag()) return false;
  static constexpr std::pair<std::string_view, TagField> kKeys[] = {
      {"Title", TagField::kTitle},     {"Artist", TagField::kArtist}, {"Album", TagField::kAlbum},
      {"Comment", TagField::kComment}, {"Year", TagField::kYear},     {"Track", TagField::kTrack},
      {"Genre", TagField::kGenre},     {"Copyright", TagField::kCopyright}};
  // GetText clears its output even when it fails, so an absent or binary key leaves its field
  // empty and the result need not be checked.
  for (const auto& [key, field] : kKeys) reader.GetText(key, FieldOf(out, field));
  return true;
}

bool ReadApeFileTags(const std::string& path, TagRecord& out) {
  ApeTagReader reader(path, true);
  return ReadApeTags(reader, out);
}

}  // namespace velmo::tags
