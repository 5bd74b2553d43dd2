/*
 * Creates libmp3lame instances that print nothing and add no ID3 tags, and sizes their output
 * buffers. It also moves the VBR information frame of a flushed encoder into its file. InfoFrameOf
 * copies the frame out of the encoder. WriteInfoFrame opens the file, and WriteInfoFrameAt
 * overwrites the first audio frame past any ID3v2 tag in place.
 */
#include "codecs/lamecommon/lame_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

namespace velmo::codecs {
namespace {

void Silent(const char*, va_list) {}

bool ReadAt(int fd, void* buf, size_t n, off_t at) {
  ssize_t got = pread(fd, buf, n, at);
  return got == static_cast<ssize_t>(n);
}

}  // namespace

lame_global_flags* NewQuietLame() {
  lame_global_flags* lame = lame_init();
  if (lame == nullptr) return nullptr;
  lame_set_errorf(lame, Silent);
  lame_set_debugf(lame, Silent);
  lame_set_msgf(lame, Silent);
  // Tags are placed by the caller; the library writes audio frames only.
  lame_set_write_id3tag_automatic(lame, 0);
  return lame;
}

size_t WorstCaseOutputBytes(size_t samplesPerChannel) {
  // For one MPEG-1 frame of 1152 samples this gives 1152 + 288 + 7200 = 8640 bytes.
  return samplesPerChannel + samplesPerChannel / 4 + 7200;
}

std::vector<uint8_t> InfoFrameOf(lame_global_flags* lame) {
  std::vector<uint8_t> frame(4096);
  size_t n = lame_get_lametag_frame(lame, frame.data(), frame.size());
  // A result larger than the buffer is taken as no frame, leaving an empty vector.
  if (n > frame.size()) n = 0;
  frame.resize(n);
  return frame;
}

bool WriteInfoFrameAt(int fd, const std::vector<uint8_t>& frame) {
  if (fd < 0 || frame.empty()) return false;
  off_t at = 0;
  uint8_t head[10];
  if (!ReadAt(fd, head, sizeof head, 0)) return false;
  if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
    // The ID3v2 size is syncsafe, seven bits per byte. Size bytes 00 00 02 01 give 257, so audio
    // starts at 267, or at 277 when the footer flag 0x10 is set.
    uint32_t size = (uint32_t(head[6] & 0x7f) << 21) | (uint32_t(head[7] & 0x7f) << 14) |
                    (uint32_t(head[8] & 0x7f) << 7) | uint32_t(head[9] & 0x7f);
    at = static_cast<off_t>(size) + 10 + ((head[5] & 0x10) ? 10 : 0);
    if (!ReadAt(fd, head, 2, at)) return false;
  }
  // An MPEG frame starts with eleven set bits: 0xFF, then a byte whose top three bits are set.
  // Without a tag, head still holds the file's first bytes.
  if (head[0] != 0xff || (head[1] & 0xe0) != 0xe0) return false;
  ssize_t put = pwrite(fd, frame.data(), frame.size(), at);
  return put == static_cast<ssize_t>(frame.size());
}

bool WriteInfoFrame(const char* path, const std::vector<uint8_t>& frame) {
  if (path == nullptr || frame.empty()) return false;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteInfoFrameAt(fd, frame);
  // A failing close also counts as failure, since a write error may surface only there.
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace velmo::codecs
