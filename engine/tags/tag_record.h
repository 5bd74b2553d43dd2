// The format-neutral tag record carried from every decoder to every encoder. Fields hold
// local text, which is UTF-8 in this port; an empty field means "absent".
#pragma once

#include <string>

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

}  // namespace velmo::tags
