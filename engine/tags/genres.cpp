/*
 * Holds the genre name tables and converts between genre text, index bytes and track bytes for the
 * tag code. One macro list expands twice: into the narrow GenreNames used for look-up and by
 * GenreName, and into WideGenreNames. WideGenreNames keeps the same indexes but spells six rows
 * differently. GenreIndex and TrackByte parse text into the single bytes that ID3v1 fields hold.
 */
#include "engine/tags/genres.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace velmo::tags {

// One table, written once; the wide list is derived from it below with its six rows changed.
#define VELMO_GENRE_ROWS(X)                                                                      \
  X("Blues") X("Classic Rock") X("Country") X("Dance") X("Disco") X("Funk") X("Grunge")          \
  X("Hip-Hop") X("Jazz") X("Metal") X("New Age") X("Oldies") X("Other") X("Pop") X("R&B")        \
  X("Rap") X("Reggae") X("Rock") X("Techno") X("Industrial") X("Alternative") X("Ska")           \
  X("Death Metal") X("Pranks") X("Soundtrack") X("Euro-Techno") X("Ambient") X("Trip-Hop")       \
  X("Vocal") X("Jazz+Funk") X("Fusion") X("Trance") X("Classical") X("Instrumental") X("Acid")   \
  X("House") X("Game") X("Sound Clip") X("Gospel") X("Noise") X("AlternRock") X("Bass")          \
  X("Soul") X("Punk") X("Space") X("Meditative") X("Instrumental Pop") X("Instrumental Rock")    \
  X("Ethnic") X("Gothic") X("Darkwave") X("Techno-Industrial") X("Electronic") X("Pop-Folk")     \
  X("Eurodance") X("Dream") X("Southern Rock") X("Comedy") X("Cult") X("Gangsta") X("Top 40")    \
  X("Christian Rap") X("Pop/Funk") X("Jungle") X("Native American") X("Cabaret") X("New Wave")   \
  X("Psychadelic") X("Rave") X("Showtunes") X("Trailer") X("Lo-Fi") X("Tribal") X("Acid Punk")   \
  X("Acid Jazz") X("Polka") X("Retro") X("Musical") X("Rock & Roll") X("Hard Rock") X("Folk")    \
  X("Folk-Rock") X("National Folk") X("Swing") X("Fast Fusion") X("Bebob") X("Latin")            \
  X("Revival") X("Celtic") X("Bluegrass") X("Avantgarde") X("Gothic Rock") X("Progressive Rock") \
  X("Psychedelic Rock") X("Symphonic Rock") X("Slow Rock") X("Big Band") X("Chorus")             \
  X("Easy Listening") X("Acoustic") X("Humour") X("Speech") X("Chanson") X("Opera")              \
  X("Chamber Music") X("Sonata") X("Symphony") X("Booty Bass") X("Primus") X("Porn Groove")      \
  X("Satire") X("Slow Jam") X("Club") X("Tango") X("Samba") X("Folklore") X("Ballad")            \
  X("Power Ballad") X("Rhythmic Soul") X("Freestyle") X("Duet") X("Punk Rock") X("Drum Solo")    \
  X("A capella") X("Euro-House") X("Dance Hall") X("Goa") X("Drum & Bass") X("Club-House")       \
  X("Hardcore") X("Terror") X("Indie") X("BritPop") X("Negerpunk") X("Polsk Punk") X("Beat")     \
  X("Christian Gangsta Rap") X("Heavy Metal") X("Black Metal") X("Crossover")                    \
  X("Contemporary Christian") X("Christian Rock") X("Merengue") X("Salsa") X("Thrash Metal")     \
  X("Anime") X("JPop") X("Synthpop")

#define VELMO_NARROW_ROW(name) std::string_view(name),
// The empty u"" prefix joins each plain literal from the list into a UTF-16 literal by literal
// concatenation.
#define VELMO_WIDE_ROW(name) std::u16string_view(u"" name),

const std::array<std::string_view, kGenreCount> GenreNames = {VELMO_GENRE_ROWS(VELMO_NARROW_ROW)};

namespace {
constexpr std::array<std::u16string_view, kGenreCount> MakeWideGenreNames() {
  std::array<std::u16string_view, kGenreCount> rows = {VELMO_GENRE_ROWS(VELMO_WIDE_ROW)};
  // Only the wide list changes here, so a genre byte of 85 reads back as "Bebop" while GenreNames
  // and GenreIndex use "Bebob".
  rows[85] = u"Bebop";
  rows[128] = u"Club House";
  rows[133] = u"Black Punk";
  rows[136] = u"Christian Gangsta";
  rows[140] = u"Contemporary C";
  rows[147] = u"SynthPop";
  return rows;
}
}  // namespace

const std::array<std::u16string_view, kGenreCount> WideGenreNames = MakeWideGenreNames();

#undef VELMO_NARROW_ROW
#undef VELMO_WIDE_ROW
#undef VELMO_GENRE_ROWS

uint8_t GenreIndex(std::string_view genre) {
  if (genre.empty()) return kNoGenre;
  // The standard string-to-long reading of the whole text, on a terminated copy.
  const std::string text(genre);
  // Text holding a zero byte skips the numeric reading, since strtol would stop at that byte; such
  // text goes to the name search instead.
  if (text.find('\0') == std::string::npos) {
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading whitespace and accepts a sign, so " 17" gives 17 and "-3" reaches the
    // range check and gives kNoGenre. "17x" or "17 " leave characters after the number and fall
    // through to the name search.
    const bool consumedDigits = end != text.c_str() && std::isdigit(static_cast<unsigned char>(end[-1]));
    if (consumedDigits && *end == '\0') {
      // A number too large for long sets errno, so it also gives kNoGenre instead of a wrapped
      // index.
      if (errno == 0 && number >= 0 && number < static_cast<long>(kGenreCount)) {
        return static_cast<uint8_t>(number);
      }
      return kNoGenre;
    }
  }
  // The name search is exact and case-sensitive: "Rock" gives 17, but "rock" gives kNoGenre.
  for (size_t i = 0; i < kGenreCount; ++i) {
    if (GenreNames[i] == genre) return static_cast<uint8_t>(i);
  }
  return kNoGenre;
}

std::string_view GenreName(uint8_t index) {
  if (index < kGenreCount) return GenreNames[index];
  // An index past the table gives an empty view.
  return {};
}

uint8_t TrackByte(std::string_view track) {
  size_t i = 0;
  while (i < track.size() && std::isspace(static_cast<unsigned char>(track[i]))) ++i;
  bool negative = false;
  if (i < track.size() && (track[i] == '+' || track[i] == '-')) {
    negative = track[i] == '-';
    ++i;
  }
  // Only the low eight bits are kept, so the number is accumulated modulo 256.
  unsigned value = 0;
  while (i < track.size() && track[i] >= '0' && track[i] <= '9') {
    // Example: "300" goes 3, 30, then 300 & 0xFF = 44. Reading stops at the first other character,
    // so "3/12" gives 3 and "abc" gives 0.
    value = (value * 10 + static_cast<unsigned>(track[i] - '0')) & 0xFF;
    ++i;
  }
  // A minus sign gives the two's-complement byte: "-1" gives 255, and "-0" gives 0.
  if (negative) value = (256 - value) & 0xFF;
  return static_cast<uint8_t>(value);
}

}  // namespace velmo::tags
