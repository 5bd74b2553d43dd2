/*
 * Produces what happens at the end of a batch: a two-note WAV clip is synthesised, cached once per
 * user in the cache folder and played through the first command-line player that succeeds, and the
 * target folder is handed to the desktop. MakeChime builds the file's bytes, ClipPath writes them
 * to disk only when no usable cached copy exists, and PlayCompletionSound ties the two together
 * unless the test log variable diverts it.
 */
#include "engine/core/completion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/process.h"

namespace velmo::engine {
namespace {

constexpr uint32_t kClipRate = 22050;

// A soft two-note chime, 16-bit stereo PCM at 22050 Hz, about 0.7 seconds, as a WAV file.
std::vector<uint8_t> MakeChime() {
  const double notes[2] = {880.0, 1318.5};
  // Each note lasts 22050 * 35 / 100 = 7717 frames, because the integer division drops the half.
  // The two notes make 15434 frames of 4 bytes each, which is 61736 data bytes after the 44-byte
  // header.
  const uint32_t noteLength = kClipRate * 35 / 100;
  const uint32_t frames = noteLength * 2;
  const uint32_t dataBytes = frames * 4;
  std::vector<uint8_t> wav(44 + dataBytes);
  auto put = [&wav](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  std::memcpy(wav.data(), "RIFF", 4);
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data,
  // which comes to 61772 here.
  put(4, 36 + dataBytes, 4);
  std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);  // PCM
  put(22, 2, 2);  // stereo
  put(24, kClipRate, 4);
  // The byte rate and block align follow from 2 channels of 2 bytes each: 22050 * 4 bytes per
  // second and 4 bytes per frame.
  put(28, kClipRate * 4, 4);
  put(32, 4, 2);
  put(34, 16, 2);
  std::memcpy(wav.data() + 36, "data", 4);
  put(40, dataBytes, 4);
  size_t at = 44;
  for (double frequency : notes) {
    for (uint32_t i = 0; i < noteLength; ++i) {
      const double t = static_cast<double>(i) / kClipRate;
      // The envelope rises linearly to full level over the first 5 ms, since t * 200 reaches 1 at
      // t = 0.005, and then decays. At the end of a note, exp(-2.1) leaves about 12% of the peak.
      const double envelope = std::exp(-6.0 * t) * std::min(1.0, t * 200.0);
      // A peak of 9000 out of the 32767 range keeps the clip well below full scale. The same
      // sample is written to both channels.
      const auto v = static_cast<int16_t>(9000.0 * envelope * std::sin(2.0 * M_PI * frequency * t));
      put(at, static_cast<uint16_t>(v), 2);
      put(at + 2, static_cast<uint16_t>(v), 2);
      at += 4;
    }
  }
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
  // A file longer than the bare 44-byte header counts as already written, so the clip is built
  // only on first use.
  if (stat(path.c_str(), &st) == 0 && st.st_size > 44) return path;
  std::string parent = folder.substr(0, folder.size() - 1);
  // Creates the cache folder's parent and then the folder itself. Failures, such as the folder
  // already existing, are ignored here and only show up if writing the file fails.
  mkdir(parent.substr(0, parent.rfind('/')).c_str(), 0700);
  mkdir(parent.c_str(), 0700);
  // The clip is written under a per-process temporary name and then renamed into place, so a
  // concurrent process never plays a half-written clip.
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

}  // namespace

void PlayCompletionSound() {
  if (platform::RecordInsteadOfPerforming("VELMO_SOUND_LOG", "completion")) return;
  const std::string clip = ClipPath();
  if (clip.empty()) return;
  // PulseAudio/PipeWire first, then plain ALSA; with neither there is simply no sound.
  for (const char* player : {"/usr/bin/paplay", "/usr/bin/pw-play", "/usr/bin/aplay"}) {
    if (access(player, X_OK) != 0) continue;
    std::vector<std::string> args;
    if (std::string(player) == "/usr/bin/aplay") args.push_back("-q");
    args.push_back(clip);
    // A player that exits with a nonzero status lets the next player in the list try.
    if (platform::SpawnAndWait(player, args) == 0) return;
  }
}

void OpenTargetFolder(const std::string& folder) { platform::OpenWithDesktop(folder); }

}  // namespace velmo::engine
