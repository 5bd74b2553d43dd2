/*
 * Builds and reads the 128-byte ID3v1 block. BuildId3v1Tag zero-fills a block, writes "TAG" and
 * each text slot through PutSlot, and uses the ID3v1.1 layout (28-byte comment, zero, track byte)
 * only when the record has a track. ParseId3v1Tag checks the marker and reads each slot back
 * through ReadSlot. The offset constants below are shared by both directions.
 */
#include "engine/tags/id3v1.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/tags/genres.h"
#include "engine/tags/tag_text.h"
#include "platform/text.h"

namespace velmo::tags {
namespace {

// Slot offsets follow from the widths: 3+30=33, 33+30=63, 63+30=93, 93+4=97, and 97+30=127 leaves
// the genre at 127.
constexpr size_t kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr size_t kTextWidth = 30, kYearWidth = 4, kShortCommentWidth = 28;
constexpr size_t kTrackMarkerAt = 125, kTrackAt = 126, kGenreAt = 127;

// Copies at most `width` bytes and relies on the block being zeroed beforehand: "Rock" in a
// 30-byte slot is followed by 26 zeros, and a longer text is cut.
void PutSlot(Id3v1Block& block, size_t at, size_t width, const std::string& utf8) {
  const std::string bytes = Latin1Lossy(utf8);
  std::memcpy(block.data() + at, bytes.data(), std::min(width, bytes.size()));
}

// A slot's text: up to its first zero byte; a slot without one loses its trailing spaces.
std::string ReadSlot(std::span<const uint8_t> block, size_t at, size_t width) {
  const auto slot = block.subspan(at, width);
  auto end = std::find(slot.begin(), slot.end(), uint8_t{0});
  // Only a slot filled to its full width without a zero has padding spaces to strip.
  if (end == slot.end()) {
    while (end != slot.begin() && end[-1] == ' ') --end;
  }
  return text::Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(slot.data()),
                                             static_cast<size_t>(end - slot.begin())));
}

}  // namespace

bool HasId3v1Content(const TagRecord& r) {
  return !(r.title.empty() && r.artist.empty() && r.album.empty() && r.year.empty() &&
           r.comment.empty() && r.track.empty() && r.genre.empty());
}

bool BuildId3v1Tag(const TagRecord& record, Id3v1Block& block) {
  if (!HasId3v1Content(record)) return false;
  // The zero fill supplies the slot padding; the record's content was checked above, so `block` is
  // assigned only when a block is built.
  Id3v1Block out{};
  out[0] = 'T';
  out[1] = 'A';
  out[2] = 'G';
  PutSlot(out, kTitleAt, kTextWidth, record.title);
  PutSlot(out, kArtistAt, kTextWidth, record.artist);
  PutSlot(out, kAlbumAt, kTextWidth, record.album);
  PutSlot(out, kYearAt, kYearWidth, record.year);
  if (!record.track.empty()) {
    PutSlot(out, kCommentAt, kShortCommentWidth, record.comment);
    // This zero ends the 28-byte comment and marks the block as ID3v1.1 for readers.
    out[kTrackMarkerAt] = 0;
    out[kTrackAt] = TrackByte(record.track);
  } else {
    PutSlot(out, kCommentAt, kTextWidth, record.comment);
  }
  out[kGenreAt] = GenreIndex(record.genre);
  block = out;
  return true;
}

size_t BuildId3v1Tag(const TagRecord& record, uint8_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity < kId3v1Size) return 0;
  Id3v1Block block;
  if (!BuildId3v1Tag(record, block)) return 0;
  std::memcpy(buffer, block.data(), kId3v1Size);
  return kId3v1Size;
}

bool ParseId3v1Tag(std::span<const uint8_t> block, TagRecord& record) {
  if (block.size() < kId3v1Size || block[0] != 'T' || block[1] != 'A' || block[2] != 'G') return false;
  record.title = ReadSlot(block, kTitleAt, kTextWidth);
  record.artist = ReadSlot(block, kArtistAt, kTextWidth);
  record.album = ReadSlot(block, kAlbumAt, kTextWidth);
  record.year = ReadSlot(block, kYearAt, kYearWidth);
  // In an ID3v1.1 block the zero at 125 ends the comment at 28 bytes by itself.
  record.comment = ReadSlot(block, kCommentAt, kTextWidth);
  const std::string_view genre = GenreName(block[kGenreAt]);
  if (!genre.empty()) record.genre = std::string(genre);
  // A track byte of 0 cannot be told apart from a 30-byte comment padded with zeros, so it leaves
  // the track unchanged.
  if (block[kTrackMarkerAt] == 0 && block[kTrackAt] != 0) record.track = std::to_string(block[kTrackAt]);
  return true;
}

}  // namespace velmo::tags
