// Damaged copies of real audio files (bytes flipped, cut short, size fields that lie) through
// every target format, with sources deleted after conversion: each file either converts
// completely (and only then loses its source) or gets exactly one report line and keeps its
// source; no partial target and no temporary file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "../core/test_support.h"
#include "run_cli.h"
#include "common/format_code.h"
#include "engine/decoders/decoder.h"

namespace velmo {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The real files the damage starts from, of every kind the readers of this build meet.
const char* const kFixtures[] = {
    "wav_u8_16k_stereo.wav",     "wav_s16_22k_mono_list_id3.wav", "wav_s24_48k_list_ixml.wav",
    "wav_datasize_ffffffff.wav", "wav_f64_fact_peak.wav",         "wav_alaw_44k_stereo.wav",
    "mp3_id3v23_id3v11.mp3",     "mp3_xing_vbr_notags.mp3",       "mp3_vbri_id3v23.mp3",
    "mp3_id3v24_unsync_utf8.mp3", "flac_sine_notags.flac",        "flac_silence_tags_picture.flac",
    "vorbis_unicode_multivalue.ogg", "vorbis_multipage_comment.ogg",
};

// A small deterministic generator, so the damaged set is the same on every run.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

size_t Find(const Bytes& b, const char* id, size_t from = 0) {
  const size_t n = std::strlen(id);
  for (size_t i = from; i + n <= b.size(); ++i) {
    if (std::memcmp(&b[i], id, n) == 0) return i;
  }
  return std::string::npos;
}

void PutLe32At(Bytes& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A size field that lies, chosen by the kind of file: the "data" chunk size of a WAV, the tag
// size or VBR frame count of an MP3, the sample count in a FLAC's STREAMINFO, the segment
// count of an Ogg file's first page.
void LieAboutSize(Bytes& b, const std::string& ext, bool larger) {
  if (ext == ".wav") {
    const size_t data = Find(b, "data", 12);
    if (data != std::string::npos) PutLe32At(b, data + 4, larger ? 0x7FFFFFF0u : 2u);
  } else if (ext == ".mp3") {
    if (Find(b, "ID3") == 0 && b.size() > 10) {
      const uint8_t v = larger ? 0x7F : 0x00;
      for (size_t i = 6; i < 10; ++i) b[i] = v;
    } else {
      size_t at = Find(b, "Xing");
      if (at == std::string::npos) at = Find(b, "VBRI");
      if (at != std::string::npos && at + 12 <= b.size()) {
        for (size_t i = 8; i < 12; ++i) b[at + i] = larger ? 0x7F : 0x00;
      }
    }
  } else if (ext == ".flac" && b.size() > 26) {
    // STREAMINFO follows "fLaC" and its 4-byte block header; total samples: the low 4 bits of
    // body byte 13 and body bytes 14..17.
    const size_t body = 8;
    for (size_t i = 14; i < 18; ++i) b[body + i] = larger ? 0xFF : 0x00;
    b[body + 13] = static_cast<uint8_t>((b[body + 13] & 0xF0) | (larger ? 0x0F : 0x00));
    if (!larger) b[body + 17] = 10;
  } else if (ext == ".ogg" && b.size() > 27) {
    b[26] = larger ? 0xFF : 0x00;  // the segment count of the first page
  }
}

struct Mutation {
  const char* name;
  std::function<void(Bytes&, const std::string& ext, Lcg&)> apply;
};

const std::vector<Mutation>& Mutations() {
  static const std::vector<Mutation> kMutations = {
      {"intact", [](Bytes&, const std::string&, Lcg&) {}},
      {"flips", [](Bytes& b, const std::string&, Lcg& rng) {
         for (int i = 0; i < 24 && !b.empty(); ++i) b[rng.Next() % b.size()] ^= 0xFF;
       }},
      {"header_flips", [](Bytes& b, const std::string&, Lcg& rng) {
         const size_t span = std::min<size_t>(b.size(), 64);
         for (int i = 0; i < 4 && span != 0; ++i) b[rng.Next() % span] ^= uint8_t(1u << (rng.Next() % 8));
       }},
      {"cut_half", [](Bytes& b, const std::string&, Lcg&) { b.resize(b.size() / 2); }},
      {"cut_in_header", [](Bytes& b, const std::string&, Lcg&) { b.resize(std::min<size_t>(b.size(), 40)); }},
      {"size_too_large", [](Bytes& b, const std::string& ext, Lcg&) { LieAboutSize(b, ext, true); }},
      {"size_too_small", [](Bytes& b, const std::string& ext, Lcg&) { LieAboutSize(b, ext, false); }},
  };
  return kMutations;
}

struct Source {
  std::string stem;
  std::string ext;
  Bytes bytes;
};

// The kept input set: every mutation of every fixture, named <fixture>__<mutation><ext>.
std::vector<Source> DamagedSet() {
  std::vector<Source> set;
  uint32_t seed = 1;
  for (const char* fixture : kFixtures) {
    const fs::path path = fs::path(VELMO_FIXTURES_DIR) / fixture;
    const Bytes original = testing::ReadBytes(path.string());
    const std::string ext = path.extension().string();
    for (const Mutation& m : Mutations()) {
      Lcg rng{seed++};
      Source s{path.stem().string() + "__" + m.name, ext, original};
      m.apply(s.bytes, ext, rng);
      set.push_back(std::move(s));
    }
  }
  return set;
}

// True when the target decodes from start to end with the engine's own reader of its format.
bool DecodesCompletely(const std::string& path, uint32_t format) {
  auto decoder = engine::CreateDecoder(format);
  if (!decoder || decoder->Open(path.c_str()) != 0) return false;
  if (decoder->DoGetFormat() == nullptr) return false;
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const int32_t n = decoder->DoRead(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

struct TargetKind {
  const char* name;
  uint32_t format;
  const char* ext;
};

class DamagedSources : public ::testing::TestWithParam<TargetKind> {
 protected:
  void SetUp() override {
    testing::UseCliTestSettings(dir);
    testing::SetUserNumber(settings::kKeepSourceOn, 0);
  }
  ScratchDir dir{"mutation"};
};

TEST_P(DamagedSources, OneLinePerFailureNoPartialTargetNoLostSource) {
  const TargetKind& kind = GetParam();
  const std::vector<Source> sources = DamagedSet();
  std::vector<std::string> args = {"--to", kind.name, "--existing", "reconvert", "--"};
  for (const Source& s : sources) {
    const std::string path = dir.str("in/" + s.stem + s.ext);
    testing::WriteBytes(path, s.bytes);
    args.push_back(path);
  }
  const testing::CliResult run = testing::RunCli(args, dir);

  // Report lines: everything but the plain progress lines, which tell the files the batch
  // took up.
  std::vector<std::string> lines;
  std::vector<std::string> taken;
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) {
    (line.rfind("Converting ", 0) == 0 ? taken : lines).push_back(line);
  }
  std::map<std::string, fs::path> targets;
  if (fs::exists(dir.path() / "out")) {
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) {
      const std::string name = e.path().filename().string();
      const std::string stem = name.substr(0, name.find('.'));
      // Only finished targets under their real names: no temporary or half-written files.
      EXPECT_EQ(name, stem + kind.ext) << "left in the target folder: " << name;
      targets[stem] = e.path();
    }
  }

  int converted = 0;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.stem + s.ext);
    const std::string needle = "/" + s.stem + ".";
    const auto mentions = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    });
    const bool sourceKept = fs::exists(dir.path() / "in" / (s.stem + s.ext));
    const bool inBatch = std::any_of(taken.begin(), taken.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    });
    const auto target = targets.find(s.stem);
    const bool targetComplete =
        target != targets.end() && DecodesCompletely(target->second.string(), kind.format);
    if (target != targets.end()) {
      EXPECT_TRUE(targetComplete) << "a partial target: " << target->second;
    }
    if (!inBatch) {
      // Not taken as a source at all (a ".wav" whose header the search does not recognise):
      // nothing is written or deleted, and at most one line says so.
      EXPECT_LE(mentions, 1);
      EXPECT_TRUE(sourceKept) << "left out of the batch, but its source was deleted";
      EXPECT_TRUE(target == targets.end()) << "left out of the batch, but a target exists";
      continue;
    }
    if (mentions == 0) {
      // Converted: a complete target, and only then the source is gone.
      EXPECT_TRUE(targetComplete) << "no report line, but no complete target";
      EXPECT_FALSE(sourceKept) << "converted, but the source was not deleted";
      ++converted;
    } else {
      EXPECT_EQ(mentions, 1) << "more than one report line:\n" << run.err;
      EXPECT_TRUE(sourceKept) << "reported, but its source was deleted";
    }
    if (!sourceKept) {
      EXPECT_TRUE(targetComplete) << "source deleted without a complete target";
    }
  }
  // The intact files at least convert, so the run tested both paths.
  EXPECT_GE(converted, 8) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Targets, DamagedSources,
                         ::testing::Values(TargetKind{"wav", kFormatWav, ".wav"},
                                           TargetKind{"mp3", kFormatMp3, ".mp3"},
                                           TargetKind{"flac", kFormatFlac, ".flac"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velmo
