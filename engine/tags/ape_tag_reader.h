// Reader of the tags at the end of Monkey's Audio (APE) files: an APE tag (version 1000 or
// 2000) and an ID3v1 block, answering for any key the text held under it.
//
// APE tag footer (last 32 bytes of the tag, little-endian): "APETAGEX", version, tag size
// (items plus footer), item count, flags (bit 31: a header precedes the items; bit 29: this
// block is a header), 8 reserved bytes. Accepted when the version is at most 2000, the count
// at most 65536, the size within 32 .. 32 + 16 MiB, and bit 29 clear.
// Item: value size, flags (bit 0 read-only; bits 1-2 type: 0 text, 1 binary, 2 external
// locator), key of bytes 0x20..0x7E ended by a zero byte, value. Text values are UTF-8 in a
// version-2000 tag and single-byte (ISO-8859-1) text in a version-1000 tag.
//
// The APE tag is looked for right before an ID3v1 block when the file ends in one, so files
// that carry both keep their full APE values; the ID3v1 block supplies the items only when
// there is no APE tag. Sizes are checked against what the file holds before anything is read
// or allocated; a footer that is not accepted or a damaged item ends the analysis quietly,
// keeping what was found before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tags/tag_file_reader.h"
#include "engine/tags/tag_record.h"

namespace velmo::tags {

inline constexpr size_t kApeFooterSize = 32;
inline constexpr uint32_t kApeMaxItemBytes = 16 * 1024 * 1024;
inline constexpr uint32_t kApeMaxItemCount = 65536;
inline constexpr uint32_t kApeItemReadOnly = 1;

// How an item's text value is stored.
enum class ApeText { kUtf8, kLatin1 };

// One held item.
struct ApeTagField {
  std::string key;  // bytes 0x20..0x7E
  std::vector<uint8_t> value;
  uint32_t flags = 0;
  ApeText text = ApeText::kUtf8;

  bool ReadOnly() const { return (flags & kApeItemReadOnly) != 0; }
  // 0 text, 1 binary, 2 external locator, 3 reserved.
  uint32_t Type() const { return (flags >> 1) & 3; }
};

class ApeTagReader {
 public:
  static constexpr size_t kMaxFields = 256;

  // Opens the file (UTF-8 path) at once and, when asked, analyses it at once.
  explicit ApeTagReader(const std::string& path, bool analyzeNow = true);
  // Reads the tags of a file held in memory; `fileBytes` must outlive the reader.
  explicit ApeTagReader(std::span<const uint8_t> fileBytes, bool analyzeNow = true);
  ApeTagReader(const ApeTagReader&) = delete;
  ApeTagReader& operator=(const ApeTagReader&) = delete;

  // Each runs the analysis first when it has not run yet.
  bool HasApeTag();
  bool HasId3v1Tag();
  // The APE tag's version (1000 or 2000 in practice), -1 when no APE tag was read.
  int Version();
  // Bytes of tags at the end of the file: the APE tag with its header, plus 128 for ID3v1.
  int64_t TagBytes();
  // The held items in the order they were added.
  const std::vector<ApeTagField>& Fields();

  // The item with `key` (case-insensitive), or nullptr.
  const ApeTagField* Find(std::string_view key);

  // The value of `key` as local text (UTF-8), up to the value's first zero byte. Returns 0 on
  // success; -1 with `out` empty when the key is not held or its item is binary or reserved.
  int GetText(std::string_view key, std::string& out);

  // Adds an item: refused (false) when an item with the key is held and read-only; an empty
  // value removes the held item and succeeds; otherwise the value replaces the held item in
  // place or is appended, the 257th and later new items being ignored.
  bool AddField(std::string_view key, std::span<const uint8_t> value, uint32_t flags, ApeText text);

 private:
  void EnsureAnalyzed();
  void Analyze();
  // Reads the APE tag whose footer ends at `end`; true when its items could be read.
  bool ReadApeTagEndingAt(int64_t end);
  void ParseItems(std::span<const uint8_t> items, uint32_t count, ApeText text);
  void AddId3v1Items(std::span<const uint8_t> block);
  std::vector<ApeTagField>::iterator FindField(std::string_view key);

  TagFileReader file_;
  bool analyzed_ = false;
  bool hasApeTag_ = false;
  bool hasId3v1_ = false;
  int version_ = -1;
  int64_t tagBytes_ = 0;
  std::vector<ApeTagField> fields_;
};

// The APE reader's tag query: "Title", "Artist", "Album", "Comment", "Year", "Track", "Genre"
// and "Copyright" into their fields of `out` (emptied first; absent keys leave their field
// empty). Returns false when the file has neither an APE tag nor an ID3v1 block.
bool ReadApeTags(ApeTagReader& reader, TagRecord& out);
bool ReadApeFileTags(const std::string& path, TagRecord& out);

}  // namespace velmo::tags
