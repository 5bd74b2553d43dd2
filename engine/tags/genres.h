// Genre name lists and the one-byte forms that genre and track take in an ID3v1 block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo::tags {

inline constexpr size_t kGenreCount = 148;
// The genre byte meaning "no genre".
inline constexpr uint8_t kNoGenre = 255;

// The ID3v1 genre list with the Winamp extension, 0 "Blues" to 147 "Synthpop", with that
// list's own spellings ("Psychadelic", "Bebob", "Negerpunk", ...). Used on the ID3 path.
extern const std::array<std::string_view, kGenreCount> GenreNames;

// The list the APE tag reader uses for ID3v1 blocks: equal to GenreNames except rows 85
// "Bebop", 128 "Club House", 133 "Black Punk", 136 "Christian Gangsta", 140 "Contemporary C"
// and 147 "SynthPop".
extern const std::array<std::u16string_view, kGenreCount> WideGenreNames;

// The ID3v1 genre byte of a genre text: 255 for an empty text; for a text that is wholly a
// decimal number (leading white space and a sign allowed) that number when it lies in 0..147,
// else 255; otherwise the index of the first GenreNames entry equal to the text (exact,
// case-sensitive), else 255. "Rock" and "17" give 17; "rock" and "(17)" give 255.
uint8_t GenreIndex(std::string_view genre);

// The GenreNames entry for 0..147; an empty view for 148..255 (the reader then leaves the
// genre as it was).
std::string_view GenreName(uint8_t index);

// The low eight bits of the leading decimal number of a track text (leading white space and
// a sign allowed, reading stops at the first non-digit, no number gives 0): "7/12" gives 7,
// "300" gives 44, "12a" gives 12.
uint8_t TrackByte(std::string_view track);

}  // namespace velmo::tags
