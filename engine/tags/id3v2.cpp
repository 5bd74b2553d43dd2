#include "engine/tags/id3v2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/version.h"
#include "engine/tags/tag_text.h"
#include "platform/text.h"

namespace velmo::tags {
namespace {

using Bytes = std::span<const uint8_t>;

// Header flags.
constexpr uint8_t kUnsynchronisation = 0x80;
constexpr uint8_t kExtendedHeader = 0x40;
constexpr uint8_t kFooterPresent = 0x10;  // ID3v2.4 only
constexpr uint8_t kUndefinedFlagsV3 = 0x1F;
constexpr uint8_t kUndefinedFlagsV4 = 0x0F;

// Second frame flag byte, ID3v2.3.
constexpr uint8_t kV3Compressed = 0x80;
constexpr uint8_t kV3Encrypted = 0x40;
constexpr uint8_t kV3Grouped = 0x20;
// Second frame flag byte, ID3v2.4.
constexpr uint8_t kV4Grouped = 0x40;
constexpr uint8_t kV4Compressed = 0x08;
constexpr uint8_t kV4Encrypted = 0x04;
constexpr uint8_t kV4Unsynchronised = 0x02;
constexpr uint8_t kV4DataLength = 0x01;

// First frame flag byte as written for TENC: discard the frame when the file is altered.
constexpr uint8_t kFileAlterPreservation = 0x40;

constexpr size_t kFrameHeaderSize = 10;

enum Encoding : uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

uint32_t BigEndian32(Bytes b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// A syncsafe number: four bytes of seven bits each. Nothing when a top bit is set.
std::optional<uint32_t> Syncsafe32(Bytes b) {
  if ((b[0] | b[1] | b[2] | b[3]) & 0x80) return std::nullopt;
  return (uint32_t{b[0]} << 21) | (uint32_t{b[1]} << 14) | (uint32_t{b[2]} << 7) | uint32_t{b[3]};
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its zero.
std::vector<uint8_t> Resynchronise(Bytes in) {
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00) ++i;
  }
  return out;
}

// One string of a frame, in the frame's encoding, ending at its terminator or at the end of
// the data. `consumed` counts the bytes used, terminator included.
std::string ReadString(uint8_t encoding, Bytes data, size_t& consumed) {
  if (encoding == kLatin1 || encoding == kUtf8) {
    const auto zero = std::find(data.begin(), data.end(), uint8_t{0});
    const size_t length = static_cast<size_t>(zero - data.begin());
    consumed = std::min(length + 1, data.size());
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), length);
    return encoding == kLatin1 ? text::Latin1ToUtf8(raw) : Utf8Lossy(raw);
  }
  bool bigEndian = encoding == kUtf16Be;
  size_t start = 0;
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    bigEndian = false;
    start = 2;
  } else if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    bigEndian = true;
    start = 2;
  }
  size_t end = start;
  while (end + 1 < data.size() && (data[end] != 0 || data[end + 1] != 0)) end += 2;
  const bool terminated = end + 1 < data.size();
  if (!terminated) end = data.size();
  consumed = terminated ? end + 2 : data.size();
  return Utf16BytesToUtf8(data.subspan(start, end - start), bigEndian);
}

std::string ReadLatin1UpToZero(Bytes data) {
  size_t consumed = 0;
  return ReadString(kLatin1, data, consumed);
}

// What one frame contributes to the record.
struct FrameValue {
  TagField field;
  std::string text;
  bool describedComment = false;  // a COMM frame whose description is not empty
};

std::optional<TagField> FieldOfFrame(std::string_view id, uint8_t majorVersion) {
  static constexpr std::array<std::pair<std::string_view, TagField>, 10> kFrames = {{
      {"TIT2", TagField::kTitle},
      {"TPE1", TagField::kArtist},
      {"COMM", TagField::kComment},
      {"TCOP", TagField::kCopyright},
      {"TALB", TagField::kAlbum},
      {"TRCK", TagField::kTrack},
      {"TCON", TagField::kGenre},
      {"TYER", TagField::kYear},
      {"WXXX", TagField::kUrl},
      {"TENC", TagField::kEncoder},
  }};
  for (const auto& [frameId, field] : kFrames) {
    if (frameId == id) return field;
  }
  // ID3v2.4 keeps the recording time in TDRC instead of TYER.
  if (majorVersion == 4 && id == "TDRC") return TagField::kYear;
  return std::nullopt;
}

std::optional<FrameValue> DecodeFrame(TagField field, Bytes data) {
  if (data.empty()) return std::nullopt;
  const uint8_t encoding = data[0];
  if (encoding > kUtf8) return std::nullopt;
  const Bytes rest = data.subspan(1);
  size_t consumed = 0;
  FrameValue value{field, {}, false};
  if (field == TagField::kComment) {
    if (rest.size() < 3) return std::nullopt;  // no room for the language
    const Bytes afterLanguage = rest.subspan(3);
    const std::string description = ReadString(encoding, afterLanguage, consumed);
    value.describedComment = !description.empty();
    size_t ignored = 0;
    value.text = ReadString(encoding, afterLanguage.subspan(consumed), ignored);
  } else if (field == TagField::kUrl) {
    ReadString(encoding, rest, consumed);
    // The address itself is always single-byte text.
    value.text = ReadLatin1UpToZero(rest.subspan(consumed));
  } else {
    value.text = ReadString(encoding, rest, consumed);
  }
  return value;
}

// Reads frames from the tag body; returns false when the body cannot be read at all.
class FrameWalker {
 public:
  FrameWalker(const Id3v2Header& header, TagRecord& record) : header_(header), record_(record) {}

  void Walk(Bytes body) {
    size_t pos = 0;
    while (pos < body.size() && body[pos] != 0) {
      const size_t remaining = body.size() - pos;
      if (remaining <= kFrameHeaderSize) return;
      const Bytes frameHeader = body.subspan(pos, kFrameHeaderSize);
      std::optional<uint32_t> size;
      if (header_.majorVersion == 4) {
        size = Version4FrameSize(body, pos);
      } else {
        size = BigEndian32(frameHeader.subspan(4, 4));
      }
      if (!size || *size > remaining - kFrameHeaderSize) return;
      const std::string_view id(reinterpret_cast<const char*>(frameHeader.data()), 4);
      ReadFrame(id, frameHeader[9], body.subspan(pos + kFrameHeaderSize, *size));
      pos += kFrameHeaderSize + *size;
    }
  }

 private:
  // True when a frame of `size` data bytes starting at `pos` ends where a tag may go on: at
  // the end of the body, at padding, or at another frame's identifier.
  static bool EndsAtBoundary(Bytes body, size_t pos, uint64_t size) {
    const uint64_t next = pos + kFrameHeaderSize + size;
    if (next > body.size()) return false;
    if (next == body.size() || body[next] == 0) return true;
    if (next + 4 > body.size()) return false;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t c = body[next + i];
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
  }

  // ID3v2.4 frame sizes are syncsafe, but some writers store plain numbers there. The plain
  // reading is taken only when the syncsafe one is impossible or does not end at a boundary
  // while the plain one does.
  static std::optional<uint32_t> Version4FrameSize(Bytes body, size_t pos) {
    const Bytes field = body.subspan(pos + 4, 4);
    const std::optional<uint32_t> syncsafe = Syncsafe32(field);
    const uint32_t plain = BigEndian32(field);
    if (syncsafe && (*syncsafe == plain || EndsAtBoundary(body, pos, *syncsafe))) return syncsafe;
    if (EndsAtBoundary(body, pos, plain)) return plain;
    return syncsafe;
  }

 public:
  // An ID3v2.3 date is split into TYER (year) and TDAT (DDMM): put together again as
  // "YYYY-MM-DD" when both were read.
  void JoinDate() {
    if (!yearRead_ || dayMonth_.size() != 4 || record_.year.size() != 4) return;
    for (char c : record_.year + dayMonth_) {
      if (c < '0' || c > '9') return;
    }
    // Appended piece by piece: GCC 12 at -O3 warns (falsely) about the temporaries of a sum.
    record_.year.append(1, '-').append(dayMonth_, 2, 2).append(1, '-').append(dayMonth_, 0, 2);
  }

 private:
  void ReadFrame(std::string_view id, uint8_t formatFlags, Bytes data) {
    const bool dayMonth = header_.majorVersion == 3 && id == "TDAT";
    const std::optional<TagField> field =
        dayMonth ? std::optional<TagField>(TagField::kYear) : FieldOfFrame(id, header_.majorVersion);
    if (!field) return;
    std::vector<uint8_t> resynchronised;
    if (header_.majorVersion == 3) {
      constexpr uint8_t known = kV3Compressed | kV3Encrypted | kV3Grouped;
      if (formatFlags & (kV3Compressed | kV3Encrypted | (~known & 0xFF))) return;
      if (formatFlags & kV3Grouped) {
        if (data.empty()) return;
        data = data.subspan(1);
      }
    } else {
      constexpr uint8_t known = kV4Grouped | kV4Compressed | kV4Encrypted | kV4Unsynchronised | kV4DataLength;
      if (formatFlags & (kV4Compressed | kV4Encrypted | (~known & 0xFF))) return;
      if (formatFlags & kV4Grouped) {
        if (data.empty()) return;
        data = data.subspan(1);
      }
      if (formatFlags & kV4DataLength) {
        if (data.size() < 4) return;
        data = data.subspan(4);
      }
      if ((formatFlags & kV4Unsynchronised) || (header_.flags & kUnsynchronisation)) {
        resynchronised = Resynchronise(data);
        data = resynchronised;
      }
    }
    std::optional<FrameValue> value = DecodeFrame(*field, data);
    if (!value) return;
    if (dayMonth) {
      dayMonth_ = std::move(value->text);
      return;
    }
    if (value->field == TagField::kYear) yearRead_ = true;
    if (value->field == TagField::kComment) {
      if (value->describedComment && plainCommentRead_) return;
      if (!value->describedComment) plainCommentRead_ = true;
    }
    FieldOf(record_, value->field) = std::move(value->text);
  }

  const Id3v2Header& header_;
  TagRecord& record_;
  bool plainCommentRead_ = false;
  bool yearRead_ = false;
  std::string dayMonth_;
};

// Text of a frame as written: encoding byte plus bytes, ISO-8859-1 when possible.
struct EncodedText {
  uint8_t encoding;
  std::string bytes;
};

EncodedText EncodeText(const std::string& utf8) {
  if (auto latin1 = text::Latin1FromUtf8(utf8)) return {kLatin1, std::move(*latin1)};
  return {kUtf16Bom, std::string("\xFF\xFE", 2) + Utf8ToUtf16LeBytes(utf8)};
}

// A web address as single-byte text: characters beyond ISO-8859-1 are percent-encoded from
// their UTF-8 bytes, which is how such addresses are written anyway.
std::string EncodeAddress(const std::string& utf8) {
  if (auto latin1 = text::Latin1FromUtf8(utf8)) return *latin1;
  const std::u16string wide = text::Utf8ToUtf16Lossy(utf8);
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    if (u <= 0xFF) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    size_t units = 1;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size()) units = 2;
    const std::string bytes = text::Utf16ToUtf8Lossy(std::u16string_view(wide).substr(i, units));
    i += units - 1;
    for (unsigned char c : bytes) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

class TagBuilder {
 public:
  explicit TagBuilder(size_t capacity) : capacity_(capacity) {
    bytes_ = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  }

  void AddText(const char* id, const std::string& value, uint8_t flags = 0) {
    if (value.empty()) return;
    const EncodedText text = EncodeText(value);
    std::string payload(1, static_cast<char>(text.encoding));
    payload += text.bytes;
    AddFrame(id, flags, payload);
  }

  void AddComment(const std::string& value) {
    if (value.empty()) return;
    const EncodedText text = EncodeText(value);
    std::string payload(1, static_cast<char>(text.encoding));
    payload += "eng";
    // An empty short description: its terminator, after a byte-order mark for UTF-16.
    payload += text.encoding == kLatin1 ? std::string(1, '\0') : std::string("\xFF\xFE\0\0", 4);
    payload += text.bytes;
    AddFrame("COMM", 0, payload);
  }

  void AddUrl(const std::string& value) {
    if (value.empty()) return;
    std::string payload(2, '\0');  // encoding 0, empty description
    payload += EncodeAddress(value);
    AddFrame("WXXX", 0, payload);
  }

  // The finished tag, or nothing when a frame or the minimum size did not fit.
  std::vector<uint8_t> Finish() {
    if (overflow_) return {};
    const size_t total = std::max(bytes_.size(), kId3v2MinimumTagSize);
    if (total > capacity_) return {};
    bytes_.resize(total, 0);
    const size_t size = total - kId3v2HeaderSize;
    bytes_[6] = static_cast<uint8_t>((size >> 21) & 0x7F);
    bytes_[7] = static_cast<uint8_t>((size >> 14) & 0x7F);
    bytes_[8] = static_cast<uint8_t>((size >> 7) & 0x7F);
    bytes_[9] = static_cast<uint8_t>(size & 0x7F);
    return std::move(bytes_);
  }

 private:
  void AddFrame(const char* id, uint8_t flags, const std::string& payload) {
    if (overflow_) return;
    if (payload.size() > capacity_ || bytes_.size() + kFrameHeaderSize + payload.size() > capacity_) {
      overflow_ = true;
      return;
    }
    const auto size = static_cast<uint32_t>(payload.size());
    const uint8_t header[kFrameHeaderSize] = {
        static_cast<uint8_t>(id[0]),          static_cast<uint8_t>(id[1]),         static_cast<uint8_t>(id[2]),
        static_cast<uint8_t>(id[3]),          static_cast<uint8_t>(size >> 24),    static_cast<uint8_t>(size >> 16),
        static_cast<uint8_t>(size >> 8),      static_cast<uint8_t>(size),          flags,
        0};
    bytes_.insert(bytes_.end(), std::begin(header), std::end(header));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  }

  size_t capacity_;
  std::vector<uint8_t> bytes_;
  bool overflow_ = false;
};

// TYER holds four digits: the year of a date such as "1997-06-20" (or "1997-06-20T13:26"),
// whose day and month go into TDAT as DDMM. Text that does not start with a four-digit year is
// kept whole in TYER rather than lost.
struct YearFrames {
  std::string year;
  std::string dayMonth;  // empty when the date has no day and month
};

YearFrames SplitDate(const std::string& date) {
  const auto digits = [&date](size_t at, size_t count) {
    if (date.size() < at + count) return false;
    for (size_t i = at; i < at + count; ++i) {
      if (date[i] < '0' || date[i] > '9') return false;
    }
    return true;
  };
  if (!digits(0, 4) || (date.size() > 4 && date[4] >= '0' && date[4] <= '9')) return {date, {}};
  YearFrames frames{date.substr(0, 4), {}};
  if (date.size() >= 10 && date[4] == '-' && date[7] == '-' && digits(5, 2) && digits(8, 2) &&
      (date.size() == 10 || date[10] < '0' || date[10] > '9')) {
    frames.dayMonth = date.substr(8, 2) + date.substr(5, 2);
  }
  return frames;
}

}  // namespace

uint64_t Id3v2Header::TotalSize() const {
  uint64_t total = uint64_t{size} + kId3v2HeaderSize;
  if (majorVersion == 4 && (flags & kFooterPresent)) total += kId3v2HeaderSize;
  return total;
}

bool ReadId3v2Header(std::span<const uint8_t> bytes, Id3v2Header& header) {
  if (bytes.size() < kId3v2HeaderSize) return false;
  if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return false;
  if (bytes[3] == 0xFF || bytes[4] == 0xFF) return false;
  const std::optional<uint32_t> size = Syncsafe32(bytes.subspan(6, 4));
  if (!size) return false;
  header.majorVersion = bytes[3];
  header.revision = bytes[4];
  header.flags = bytes[5];
  header.size = *size;
  return true;
}

bool IsReadableId3v2(const Id3v2Header& header) {
  if (header.majorVersion == 3) return (header.flags & kUndefinedFlagsV3) == 0;
  if (header.majorVersion == 4) return (header.flags & kUndefinedFlagsV4) == 0;
  return false;
}

bool HasId3v2Content(const TagRecord& r) {
  return !(r.title.empty() && r.artist.empty() && r.album.empty() && r.year.empty() &&
           r.comment.empty() && r.track.empty() && r.url.empty() && r.copyright.empty() &&
           r.genre.empty());
}

std::vector<uint8_t> BuildId3v2Tag(const TagRecord& record, size_t capacity) {
  if (capacity < kId3v2HeaderSize || !HasId3v2Content(record)) return {};
  TagBuilder tag(capacity);
  tag.AddText("TENC", record.encoder.empty() ? std::string(kVersionLiteral) : record.encoder,
              kFileAlterPreservation);
  tag.AddUrl(record.url);
  tag.AddText("TCOP", record.copyright);
  tag.AddText("TCON", record.genre);
  tag.AddText("TRCK", record.track);
  tag.AddComment(record.comment);
  const YearFrames year = SplitDate(record.year);
  tag.AddText("TYER", year.year);
  tag.AddText("TDAT", year.dayMonth);
  tag.AddText("TIT2", record.title);
  tag.AddText("TPE1", record.artist);
  tag.AddText("TALB", record.album);
  return tag.Finish();
}

std::string Id3v2YearAsRead(const std::string& year) {
  const YearFrames frames = SplitDate(year);
  if (frames.dayMonth.empty()) return frames.year;
  return frames.year + "-" + frames.dayMonth.substr(2, 2) + "-" + frames.dayMonth.substr(0, 2);
}

size_t BuildId3v2Tag(const TagRecord& record, uint8_t* buffer, size_t capacity) {
  if (buffer == nullptr) return 0;
  const std::vector<uint8_t> tag = BuildId3v2Tag(record, capacity);
  if (!tag.empty()) std::memcpy(buffer, tag.data(), tag.size());
  return tag.size();
}

bool ParseId3v2Tag(std::span<const uint8_t> tag, TagRecord& record) {
  Id3v2Header header;
  if (!ReadId3v2Header(tag, header) || !IsReadableId3v2(header)) return false;
  Bytes body = tag.subspan(kId3v2HeaderSize, std::min<size_t>(header.size, tag.size() - kId3v2HeaderSize));

  // ID3v2.3 unsynchronises the whole tag after its header, extended header included.
  std::vector<uint8_t> resynchronised;
  if (header.majorVersion == 3 && (header.flags & kUnsynchronisation)) {
    resynchronised = Resynchronise(body);
    body = resynchronised;
  }

  if (header.flags & kExtendedHeader) {
    if (body.size() < 4) return false;
    size_t skip = 0;
    if (header.majorVersion == 3) {
      // The size counts the bytes after the size field.
      skip = size_t{4} + BigEndian32(body.subspan(0, 4));
    } else {
      // The size counts the whole extended header.
      const std::optional<uint32_t> size = Syncsafe32(body.subspan(0, 4));
      if (!size || *size < 6) return false;
      skip = *size;
    }
    if (skip > body.size()) return false;
    body = body.subspan(skip);
  }

  FrameWalker walker(header, record);
  walker.Walk(body);
  walker.JoinDate();
  return true;
}

}  // namespace velmo::tags
