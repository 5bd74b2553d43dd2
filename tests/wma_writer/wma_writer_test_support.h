// Helpers of the WMA writer tests: ffprobe's view of a file, ffmpeg's decode, and a file size
// limit standing in for a full disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <string>

namespace velmo::wmatest {

// ffprobe's "key=value" lines for `entries` (e.g. "format_tags" or "stream=bit_rate").
std::map<std::string, std::string> Probe(const std::string& path, const std::string& entries);

// The number of sample frames ffmpeg decodes, or -1 when it reported an error.
long DecodedFrames(const std::string& path, int channels);

// Limits the size of files this process writes, for one scope (writes past it fail with
// EFBIG, as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace velmo::wmatest
