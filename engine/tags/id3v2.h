// The ID3v2 tag at the start of an MP3 file.
//
// Written as ID3v2.3: header "ID3" 3 0, flags 0, syncsafe size; then the frames TENC, WXXX,
// TCOP, TCON, TRCK, COMM, TYER (the four-digit year; a full date adds TDAT with its day and
// month as DDMM), TIT2, TPE1, TALB (empty fields skipped; TENC carries the file alter
// preservation flag 0x40), then zero padding up to at least 1024 bytes. A frame's text
// is ISO-8859-1 (encoding 0) when every character has a single-byte form, else UTF-16 with a
// byte-order mark (encoding 1), so no text is lost.
//
// Read: ID3v2.3 and ID3v2.4, with unsynchronisation, an extended header, per-frame data length
// indicators and grouping bytes; text in ISO-8859-1, UTF-16 with a byte-order mark of either
// order (little-endian without one), UTF-16BE and UTF-8. An ID3v2.4 frame size stored as a
// plain number instead of a syncsafe one is recognised when only that reading ends at a frame
// boundary. Other versions (2.2, 2.5 and later), headers with undefined flags and compressed or
// encrypted frames are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tags/tag_record.h"

namespace velmo::tags {

inline constexpr size_t kId3v2HeaderSize = 10;
// The largest tag the MP3 writer builds: what the 28-bit size field can describe, so every tag
// is written whole. Frames that do not fit give no tag at all.
inline constexpr size_t kId3v2WriteCapacity = kId3v2HeaderSize + 0x0FFFFFFF;
// The smallest tag written, header included; the rest is padding.
inline constexpr size_t kId3v2MinimumTagSize = 1024;

struct Id3v2Header {
  uint8_t majorVersion = 0;
  uint8_t revision = 0;
  uint8_t flags = 0;
  // Bytes after the 10-byte header, as the syncsafe size field says (not counting a footer).
  uint32_t size = 0;

  // Bytes from the start of the file to the end of the tag: header, size, and the 10-byte
  // footer an ID3v2.4 tag may carry.
  uint64_t TotalSize() const;
};

// Recognises a header at the start of `bytes`: "ID3", version and revision bytes below 0xFF,
// and four size bytes with their top bits clear. Says nothing about whether the tag is read.
bool ReadId3v2Header(std::span<const uint8_t> bytes, Id3v2Header& header);

// True for the tags ParseId3v2Tag reads: version 3 or 4 with no undefined header flag.
bool IsReadableId3v2(const Id3v2Header& header);

// True when the record has a field an ID3v2 tag is built for (all but `encoder`: an encoder
// name alone never makes a tag).
bool HasId3v2Content(const TagRecord& record);

// Builds the tag. Returns the tag bytes, or an empty vector when the record has no ID3v2
// content or the tag would not fit in `capacity` bytes (then no tag is written at all). An
// empty `encoder` field is written as the version literal "Velmora Audio Converter 3.12"; the
// record itself is not changed.
std::vector<uint8_t> BuildId3v2Tag(const TagRecord& record, size_t capacity = kId3v2WriteCapacity);

// What a tag built from a `year` field gives back when read: the four-digit year, with
// "-MM-DD" when the field is a full date, or the field whole when it does not start with a
// year of four digits.
std::string Id3v2YearAsRead(const std::string& year);

// Buffer form: builds into `buffer` and returns the tag length, or 0 for no tag.
size_t BuildId3v2Tag(const TagRecord& record, uint8_t* buffer, size_t capacity);

// Reads a tag from `tag`, which holds the file's bytes from its start (header included); a
// tag cut short by the end of the buffer is read as far as it goes. Frames TIT2 title, TPE1
// artist, COMM comment, TCOP copyright, TALB album, TRCK track, TCON genre (text kept as it
// is, so "(17)" stays text), TYER year (and TDRC in ID3v2.4), WXXX url, TENC encoder. Every
// frame read replaces its field, so a later frame wins and an empty value empties the field;
// a COMM frame with a description (such as the player notes some programs store) does not
// replace a comment read from a COMM frame without one. A damaged frame ends the reading;
// what was read before it stays. Returns false, touching nothing, when `tag` does not start
// with a readable header.
bool ParseId3v2Tag(std::span<const uint8_t> tag, TagRecord& record);

}  // namespace velmo::tags
