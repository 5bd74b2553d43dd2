// The format-neutral tag record carried from every decoder to every encoder. Fields hold
// local text, which is UTF-8 in this port; an empty field means "absent".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmo::tags {

struct TagRecord {
  std::string title;
  std::string artist;
  std::string comment;
  std::string copyright;
  std::string album;
  std::string track;
  std::string genre;
  std::string year;
  std::string url;
  std::string encoder;

  bool Empty() const {
    return title.empty() && artist.empty() && comment.empty() && copyright.empty() &&
           album.empty() && track.empty() && genre.empty() && year.empty() && url.empty() &&
           encoder.empty();
  }
};

// The ten fields in record order, for code that walks or names them.
enum class TagField { kTitle, kArtist, kComment, kCopyright, kAlbum, kTrack, kGenre, kYear, kUrl, kEncoder };

inline constexpr std::array<TagField, 10> kAllTagFields = {
    TagField::kTitle, TagField::kArtist, TagField::kComment, TagField::kCopyright, TagField::kAlbum,
    TagField::kTrack, TagField::kGenre,  TagField::kYear,    TagField::kUrl,       TagField::kEncoder};

// The field's name as spelled in the record ("title", "artist", ...).
constexpr std::string_view TagFieldName(TagField f) {
  constexpr std::array<std::string_view, 10> names = {"title", "artist", "comment", "copyright", "album",
                                                      "track", "genre",  "year",    "url",       "encoder"};
  return names[static_cast<size_t>(f)];
}

namespace detail {
template <class Record>
auto& FieldOf(Record& r, TagField f) {
  switch (f) {
    case TagField::kTitle: return r.title;
    case TagField::kArtist: return r.artist;
    case TagField::kComment: return r.comment;
    case TagField::kCopyright: return r.copyright;
    case TagField::kAlbum: return r.album;
    case TagField::kTrack: return r.track;
    case TagField::kGenre: return r.genre;
    case TagField::kYear: return r.year;
    case TagField::kUrl: return r.url;
    case TagField::kEncoder: break;
  }
  return r.encoder;
}
}  // namespace detail

// Reads or assigns a field by its identifier.
inline std::string& FieldOf(TagRecord& r, TagField f) { return detail::FieldOf(r, f); }
inline const std::string& FieldOf(const TagRecord& r, TagField f) { return detail::FieldOf(r, f); }

inline bool operator==(const TagRecord& a, const TagRecord& b) {
  for (TagField f : kAllTagFields) {
    if (FieldOf(a, f) != FieldOf(b, f)) return false;
  }
  return true;
}

}  // namespace velmo::tags
