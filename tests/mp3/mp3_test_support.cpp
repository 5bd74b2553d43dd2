#include "tests/mp3/mp3_test_support.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "codecs/mp3dec/mp3dec_api.h"

extern char** environ;

namespace velmo::mp3test {

std::vector<int16_t> Chirp(int channels, int rate, int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  const double f0 = 200.0, f1 = 6000.0, seconds = double(frames) / rate;
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
    double v = 16000.0 * std::sin(phase);
    for (int c = 0; c < channels; ++c)
      pcm[size_t(i) * channels + c] = static_cast<int16_t>(c == 0 ? v : v * 0.7);
  }
  return pcm;
}

double CorrelationAt(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
                     int lag) {
  size_t framesA = a.size() / channels, framesB = b.size() / channels;
  if (lag < 0 || size_t(lag) >= framesB) return 0;
  // The first second or so decides; the rest adds time, not certainty.
  size_t n = std::min({framesA, framesB - lag, size_t(32768)});
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = a[i * channels], y = b[(i + lag) * channels];
    sab += x * y;
    saa += x * x;
    sbb += y * y;
  }
  return (saa > 0 && sbb > 0) ? sab / std::sqrt(saa * sbb) : 0;
}

int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels,
            int maxLag) {
  int best = -1;
  double bestValue = -2;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double v = CorrelationAt(a, b, channels, lag);
    if (v > bestValue) {
      bestValue = v;
      best = lag;
    }
  }
  return best;
}

namespace {
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

bool WriteWav(const std::string& path, const std::vector<uint8_t>& data, int channels, int rate,
              int bits) {
  std::vector<uint8_t> f;
  const uint32_t align = uint32_t(channels * bits / 8);
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  PutLe(f, uint32_t(36 + data.size()), 4);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);
  PutLe(f, uint32_t(channels), 2);
  PutLe(f, uint32_t(rate), 4);
  PutLe(f, align * uint32_t(rate), 4);
  PutLe(f, align, 2);
  PutLe(f, uint32_t(bits), 2);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  PutLe(f, uint32_t(data.size()), 4);
  f.insert(f.end(), data.begin(), data.end());
  return WriteFile(path, f);
}

bool WriteWav16(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate) {
  std::vector<uint8_t> data(pcm.size() * 2);
  std::memcpy(data.data(), pcm.data(), data.size());
  return WriteWav(path, data, channels, rate, 16);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::string TempDir() {
  const char* base = std::getenv("VELMO_TEST_TMP");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/mp3";
  mkdir(dir.c_str(), 0700);
  return dir + "/";
}

LibraryDecode DecodeWithLibrary(const std::vector<uint8_t>& mp3) {
  LibraryDecode result;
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
      len = int(std::min<size_t>(1024, mp3.size() - pos));
      pos += size_t(len);
    }
    // Each call yields at most one frame; keep asking while frames come.
    int produced = 0;
    int r = DecodeMP3(state, in, len, out.data(), int(out.size()), &produced);
    while (r == kMp3DecFrame) {
      const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
      result.pcm.insert(result.pcm.end(), s, s + produced / 2);
      r = DecodeMP3(state, nullptr, 0, out.data(), int(out.size()), &produced);
    }
    if (r == kMp3DecError) {
      result.error = true;
      break;
    }
    if (in == nullptr) break;
  }
  int32_t seen, channels, index;
  std::memcpy(&seen, state + kMp3DecHeaderSeenOffset, 4);
  std::memcpy(&channels, state + kMp3DecChannelsOffset, 4);
  std::memcpy(&index, state + kMp3DecFreqIndexOffset, 4);
  static constexpr int kRates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
  if (seen) {
    result.channels = channels;
    result.rate = (index >= 0 && index < 9) ? kRates[index] : 0;
  }
  ExitMP3(state);
  return result;
}

bool HaveTool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string RunTool(std::vector<std::string> args) {
  if (args.empty()) return {};
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  if (rc == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return text;
}

std::string FfprobeTags(const std::string& path) {
  return RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                  "default=noprint_wrappers=1", path});
}

}  // namespace velmo::mp3test
