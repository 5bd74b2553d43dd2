// velmo-demo-tracks OUTDIR: writes a few short tagged demo tracks with the engine's own
// encoders (tagged FLAC where the FLAC encoder is built in, plain WAV otherwise), so the main
// job has real, tagged material to convert on any machine.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/format_table.h"
#include "engine/core/pcm_format.h"
#include "engine/encoders/encoder.h"
#include "engine/encoders/quality_value.h"
#include "platform/text.h"

namespace {

using namespace velmo;

// One demo track: the file name without its extension, the title and genre tags, and the note
// frequencies that Render plays in order.
struct Track {
  const char* file;
  const char* title;
  const char* genre;
  std::vector<double> notes;  // frequencies, one per beat
};

// Render and the PCM format given to the encoder both use this rate. If they differed, the tracks
// would play at the wrong pitch and speed.
constexpr uint32_t kRate = 44100;

// A plucked-string tone per note: a few harmonics under a decaying envelope.
std::vector<int16_t> Render(const std::vector<double>& notes) {
  // A beat is 45/100 of a second, multiplied before dividing so it stays exact: 44100 * 45 / 100 =
  // 19845 frames. An eight-note track therefore lasts 3.6 seconds.
  const uint32_t beat = kRate * 45 / 100;
  std::vector<int16_t> pcm;
  // Each frame holds two interleaved samples, left then right, so this reserve covers the whole
  // track.
  pcm.reserve(notes.size() * beat * 2);
  for (double f : notes) {
    for (uint32_t i = 0; i < beat; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // The attack rises linearly to full over 2.5 ms (t * 400 reaches 1 at t = 0.0025), which
      // keeps the note from clicking. The exponential decay then leaves about exp(-1.8) ≈ 0.165 at
      // the end of a beat.
      const double env = std::exp(-4.0 * t) * std::min(1.0, t * 400.0);
      double v = 0;
      // Harmonic h is weighted 1/h², so the sum stays under 1 + 1/4 + 1/9 + 1/16 ≈ 1.42. Times
      // 9000, the peak stays near 12800, well inside int16.
      for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f * h * t) / (h * h);
      const auto left = static_cast<int16_t>(9000 * env * v);
      const auto right = static_cast<int16_t>(9000 * env * v * 0.85);
      pcm.push_back(left);
      pcm.push_back(right);
    }
  }
  return pcm;
}

bool WriteTrack(const std::filesystem::path& folder, const Track& track, uint32_t format,
                int number) {
  const std::string path =
      (folder / (std::string(track.file) + text::Utf16ToUtf8Lossy(FormatExtension(format)))).string();
  auto encoder = engine::CreateEncoder(format);
  // A missing encoder and a failed Open both end the track with false, and main reports the file
  // name.
  if (!encoder || encoder->Open(path.c_str()) != 0) return false;
  // Two channels at kRate and 16 bits, matching the interleaved int16 samples Render produces.
  const engine::PcmFormat pcmFormat = engine::MakePcmFormat(2, kRate, 16);
  // The format's usual custom value where it has a choice (FLAC: level 5), else normal.
  const FormatFacts& facts = *FindFormat(format);
  const auto quality = facts.rows.empty()
                           ? engine::QualityValue::Preset(kQualityNormal)
                           : engine::QualityValue::Custom(facts.rows[facts.defaultPosition].value);
  // The format is set before the tags and before any audio is written.
  if (encoder->DoSetFormat(&pcmFormat, quality.EncoderNumber()) != 0) return false;
  tags::TagRecord tags;
  tags.title = track.title;
  tags.artist = "Velmora Ensemble";
  tags.album = "Demo Tracks – Ünïcode 音";
  tags.track = std::to_string(number) + "/3";
  tags.genre = track.genre;
  tags.year = "2026";
  tags.comment = "Made by velmo-demo-tracks";
  encoder->SetTagData(&tags);
  const auto pcm = Render(track.notes);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const size_t total = pcm.size() * sizeof(int16_t);
  // The audio is written in pieces of at most 65536 bytes. A 3.6-second track is 158760 frames * 4
  // bytes = 635040 bytes: nine full pieces plus 45216.
  for (size_t at = 0; at < total; at += 65536) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(65536, total - at));
    // Only -1 counts as a failed write.
    if (encoder->DoWrite(bytes + at, n) == -1) return false;
  }
  // A zero-byte write follows the last piece. Its result is not checked, so Close alone decides
  // success.
  encoder->DoWrite(bytes, 0);
  return encoder->Close() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: velmo-demo-tracks OUTDIR\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  // The error_code form does not throw. If the folder cannot be made, the first track's Open fails
  // instead.
  std::filesystem::create_directories(folder, ec);
  const Track tracks[] = {
      {"01 Étude in A", "Étude in A", "Classical", {440, 554.37, 659.25, 880, 659.25, 554.37, 440, 329.63}},
      {"02 Morning Walk", "Morning Walk", "Folk", {392, 440, 493.88, 523.25, 587.33, 523.25, 493.88, 392}},
      {"03 Город ночью", "Город ночью", "Ambient", {293.66, 349.23, 440, 349.23, 261.63, 329.63, 392, 293.66}},
  };
  // The encoder created here only tests whether FLAC is available and is dropped at once.
  // WriteTrack creates its own.
  const uint32_t format = engine::CreateEncoder(kFormatFlac) ? kFormatFlac : kFormatWav;
  int number = 0;
  for (const auto& track : tracks) {
    // Numbers run 1, 2, 3 and feed the "n/3" track tag. The first failure ends the program with 1,
    // and tracks already written stay on disk.
    if (!WriteTrack(folder, track, format, ++number)) {
      std::fprintf(stderr, "velmo-demo-tracks: cannot write %s\n", track.file);
      return 1;
    }
  }
  // The chosen format's name goes to standard output, so a caller can tell whether FLAC or WAV was
  // written.
  std::printf("%s\n", std::string(FormatName(format)).c_str());
  return 0;
}
