/*
 * Test helpers: a per-run scratch folder, a decode that drives the decoder library's C entry
 * points directly, and runs of external tools that capture their standard output.
 * DecodeWithLibrary feeds input in pieces of at most 1024 bytes. After each piece it drains frames
 * until the library asks for more. It then reads channels and rate out of the raw state block.
 */
#include "tests/mp3/mp3_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "codecs/mp3dec/mp3dec_api.h"
#include "tests/common/run_program.h"
#include "tests/common/scratch.h"

namespace velmo::mp3test {

std::string TempDir() {
  const std::string dir = (testsupport::ScratchRoot() / "mp3").string();
  // The result is ignored, so a folder that already exists does not stop the call.
  mkdir(dir.c_str(), 0700);
  return dir + "/";
}

LibraryDecode DecodeWithLibrary(const std::vector<uint8_t>& mp3) {
  LibraryDecode result;
  // It is static per thread and zeroed on every call, so each decode starts from a fresh state.
  alignas(16) static thread_local unsigned char state[kMp3DecStateBytes];
  std::memset(state, 0, sizeof state);
  InitMP3(state);
  std::vector<char> out(16384);
  size_t pos = 0;
  for (;;) {
    const unsigned char* in = nullptr;
    int len = 0;
    if (pos < mp3.size()) {
      in = mp3.data() + pos;
      // A 2500-byte file goes in as 1024, 1024 and 452 bytes, then as calls with null input.
      len = int(std::min<size_t>(1024, mp3.size() - pos));
      pos += size_t(len);
    }
    // Each call yields at most one frame; keep asking while frames come.
    int produced = 0;
    int r = DecodeMP3(state, in, len, out.data(), int(out.size()), &produced);
    while (r == kMp3DecFrame) {
      const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
      // produced counts bytes, so halving it gives the number of 16-bit samples.
      result.pcm.insert(result.pcm.end(), s, s + produced / 2);
      r = DecodeMP3(state, nullptr, 0, out.data(), int(out.size()), &produced);
    }
    if (r == kMp3DecError) {
      result.error = true;
      break;
    }
    // Input is used up and draining gave no more frames.
    if (in == nullptr) break;
  }
  int32_t seen, channels, index;
  std::memcpy(&seen, state + kMp3DecHeaderSeenOffset, 4);
  std::memcpy(&channels, state + kMp3DecChannelsOffset, 4);
  std::memcpy(&index, state + kMp3DecFreqIndexOffset, 4);
  static constexpr int kRates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
  if (seen) {
    result.channels = channels;
    // A sample-rate index outside the table gives rate 0. With no header seen, channels and rate
    // stay 0.
    result.rate = (index >= 0 && index < 9) ? kRates[index] : 0;
  }
  ExitMP3(state);
  return result;
}

std::string RunTool(std::vector<std::string> args) {
  if (args.empty()) return {};
  return testsupport::RunProgram(args).out;
}

std::string FfprobeTags(const std::string& path) {
  return RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                  "default=noprint_wrappers=1", path});
}

}  // namespace velmo::mp3test
