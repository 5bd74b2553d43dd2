/*
 * Runs ffprobe and ffmpeg as child processes and parses what they print, and limits file sizes for
 * one scope. FileSizeLimit's constructor saves the RLIMIT_FSIZE limit and the SIGXFSZ handler
 * before lowering the soft limit, and its destructor puts both back.
 */
#include "tests/wma_writer/wma_writer_test_support.h"

#include "tests/common/run_program.h"

namespace velmo::wmatest {

std::map<std::string, std::string> Probe(const std::string& path, const std::string& entries) {
  const auto r = testsupport::RunProgram(
      {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> out;
  // Walks ffprobe's output line by line; lines without '=' are skipped, a repeated key keeps its
  // last value, and a final line with no newline is still read.
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

long DecodedFrames(const std::string& path, int channels) {
  const auto r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"});
  if (r.status != 0 || !r.err.empty()) return -1;
  // Output is interleaved 16-bit samples, so each frame takes two bytes per channel.
  return static_cast<long>(r.out.size() / (2 * channels));
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  // With SIGXFSZ ignored, a write past the limit fails instead of ending the process.
  previous_ = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved_;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  signal(SIGXFSZ, previous_);
}

}  // namespace velmo::wmatest
