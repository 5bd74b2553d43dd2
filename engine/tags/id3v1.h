// The 128-byte ID3v1 block at the end of an MP3 file, written as ID3v1.1 and read as ID3v1.0
// or ID3v1.1. Text slots hold ISO-8859-1; the record holds UTF-8.
//
// Layout: "TAG", title (30), artist (30), album (30), year (4), comment (30, or 28 followed by
// a zero byte and the track byte), genre byte (255 = none).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/tags/tag_record.h"

namespace velmo::tags {

inline constexpr size_t kId3v1Size = 128;

using Id3v1Block = std::array<uint8_t, kId3v1Size>;

// True when the record has something an ID3v1 block can hold: title, artist, album, year,
// comment, track or genre (copyright, url and encoder have no slot).
bool HasId3v1Content(const TagRecord& record);

// Builds the block into `block`. Returns false, leaving `block` untouched, when the record has
// no ID3v1 content. Text is cut at the slot width (after conversion to ISO-8859-1; characters
// without a single-byte form become '?'); a track makes the comment 28 bytes and puts the
// track byte (TrackByte) at 126; byte 127 is GenreIndex of the genre.
bool BuildId3v1Tag(const TagRecord& record, Id3v1Block& block);

// Buffer form: returns the length built, 128, or 0 when no block was built (no ID3v1 content
// or `capacity` below 128).
size_t BuildId3v1Tag(const TagRecord& record, uint8_t* buffer, size_t capacity);

// Reads a block when `block` holds at least 128 bytes starting with "TAG"; returns false and
// touches nothing otherwise. Every text slot is assigned (an empty slot empties the field);
// the genre is assigned only for bytes below 148 (GenreName) and the track only for an
// ID3v1.1 block (byte 125 zero, byte 126 not zero).
bool ParseId3v1Tag(std::span<const uint8_t> block, TagRecord& record);

}  // namespace velmo::tags
