#include "codecs/ogg/ogg_tail.h"

#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_descriptor.h"

namespace velmo::ogg {
namespace {

// Two of the largest possible pages: the tail always holds the last whole page.
constexpr off_t kTailBytes = 2 * (27 + 255 + 255 * 255);

}  // namespace

bool EndsWithFinishedStream(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
  const off_t size = std::min<off_t>(st.st_size, kTailBytes);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  bool finished = false;
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(size));
  if (buffer != nullptr && platform::ReadFullAt(fd, buffer, static_cast<size_t>(size), static_cast<uint64_t>(st.st_size - size)) == size) {
    ogg_sync_wrote(&sync, static_cast<long>(size));
    bool lastEndsStream = false;
    ogg_page page;
    // Whole pages with a valid checksum count; bytes that are not such a page are skipped.
    for (long r; (r = ogg_sync_pageseek(&sync, &page)) != 0;) {
      if (r > 0) lastEndsStream = ogg_page_eos(&page) != 0;
    }
    // Left over: the start of a page that the file ends inside of, or bytes after the last
    // page that are no page at all (a trailing tag, padding).
    const long left = sync.fill - sync.returned;
    const bool cutInsidePage = left > 0 && std::memcmp(sync.data + sync.returned, "OggS", std::min(left, 4L)) == 0;
    finished = lastEndsStream && !cutInsidePage;
  }
  ogg_sync_clear(&sync);
  return finished;
}

}  // namespace velmo::ogg
