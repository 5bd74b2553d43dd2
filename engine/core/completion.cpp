#include "engine/core/completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/process.h"

namespace velmo::engine {
namespace {

constexpr uint32_t kClipRate = 22050;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A soft two-note chime, 16-bit stereo PCM at 22050 Hz, about 0.7 seconds.
std::vector<uint8_t> MakeChime() {
  std::vector<int16_t> samples;
  const double notes[2] = {880.0, 1318.5};
  const uint32_t noteLength = kClipRate * 35 / 100;
  for (double frequency : notes) {
    for (uint32_t i = 0; i < noteLength; ++i) {
      const double t = static_cast<double>(i) / kClipRate;
      const double envelope = std::exp(-6.0 * t) * std::min(1.0, t * 200.0);
      const auto v = static_cast<int16_t>(9000.0 * envelope * std::sin(2.0 * M_PI * frequency * t));
      samples.push_back(v);
      samples.push_back(v);
    }
  }
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  PutLe(wav, 36 + dataBytes, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);
  PutLe(wav, 2, 2);
  PutLe(wav, kClipRate, 4);
  PutLe(wav, kClipRate * 4, 4);
  PutLe(wav, 4, 2);
  PutLe(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  PutLe(wav, dataBytes, 4);
  for (int16_t s : samples) PutLe(wav, static_cast<uint16_t>(s), 2);
  return wav;
}

std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    return std::string(cache) + "/velmora/";
  }
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/.cache/velmora/";
}

// The clip file, written once per user.
std::string ClipPath() {
  const std::string folder = CacheFolder();
  const std::string path = folder + "done.wav";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_size > 44) return path;
  std::string parent = folder.substr(0, folder.size() - 1);
  mkdir(parent.substr(0, parent.rfind('/')).c_str(), 0700);
  mkdir(parent.c_str(), 0700);
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary);
    const auto clip = MakeChime();
    out.write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size()));
    if (!out) return {};
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return {};
  }
  return path;
}

bool AppendToLog(const char* variable, const std::string& line) {
  const char* log = std::getenv(variable);
  if (!log || !*log) return false;
  std::ofstream(log, std::ios::app) << line << '\n';
  return true;
}

}  // namespace

void PlayCompletionSound() {
  if (AppendToLog("VELMO_SOUND_LOG", "completion")) return;
  const std::string clip = ClipPath();
  if (clip.empty()) return;
  // PulseAudio/PipeWire first, then plain ALSA; with neither there is simply no sound.
  for (const char* player : {"/usr/bin/paplay", "/usr/bin/pw-play", "/usr/bin/aplay"}) {
    if (access(player, X_OK) != 0) continue;
    std::vector<std::string> args;
    if (std::string(player) == "/usr/bin/aplay") args.push_back("-q");
    args.push_back(clip);
    if (platform::SpawnAndWait(player, args) == 0) return;
  }
}

void OpenTargetFolder(const std::string& folder) { platform::OpenWithDesktop(folder); }

}  // namespace velmo::engine
