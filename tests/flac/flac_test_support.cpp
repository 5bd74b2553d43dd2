/*
 * Helpers behind the FLAC tests: a self-contained MD5 over byte vectors, thin forwards to the
 * shared test-support layer for scratch folders, files, PCM generation, encoding and running
 * programs, and a direct libFLAC reader. LibFlacDecode passes three callbacks to libFLAC, all
 * sharing one LibFlacStream through the client pointer, so the stream, samples and ok flag fill in
 * as the file is read. LibFlacComments reads only the VORBIS_COMMENT block, through libFLAC's
 * metadata interface.
 */
#include "flac_test_support.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/common/run_program.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"

namespace velmo::flactest {
namespace {

// MD5 (RFC 1321), enough for comparing decoded PCM with the fixtures' published sums.
class Md5 {
 public:
  // Bytes are gathered into a 64-byte block and each full block is hashed at once, so a partial
  // block waits in block_ until more data or HexDigest arrives.
  void Update(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      block_[fill_++] = p[i];
      if (fill_ == 64) {
        Transform();
        fill_ = 0;
      }
    }
    length_ += n;
  }
  std::string HexDigest() {
    // The bit count is taken before padding because the padding bytes also pass through Update and
    // add to length_.
    const uint64_t bits = length_ * 8;
    const uint8_t pad = 0x80;
    Update(&pad, 1);
    const uint8_t zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    for (int i = 0; i < 8; ++i) {
      const auto b = static_cast<uint8_t>(bits >> (8 * i));
      Update(&b, 1);
    }
    std::string hex;
    char buf[3];
    // Each state word is printed low byte first.
    for (uint32_t v : state_) {
      for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xFF));
        hex += buf;
      }
    }
    return hex;
  }

 private:
  static uint32_t Rotl(uint32_t x, unsigned c) { return (x << c) | (x >> (32 - c)); }
  void Transform() {
    static constexpr uint32_t kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // The block is read as sixteen little-endian 32-bit words.
    for (int i = 0; i < 16; ++i) {
      m[i] = static_cast<uint32_t>(block_[i * 4]) | static_cast<uint32_t>(block_[i * 4 + 1]) << 8 |
             static_cast<uint32_t>(block_[i * 4 + 2]) << 16 |
             static_cast<uint32_t>(block_[i * 4 + 3]) << 24;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (uint32_t i = 0; i < 64; ++i) {
      uint32_t f, g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The per-round constant is computed from the absolute sine of i+1 scaled by 2^32 rather
      // than looked up in a table.
      const auto k = static_cast<uint32_t>(
          std::floor(std::fabs(std::sin(static_cast<double>(i) + 1.0)) * 4294967296.0));
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rotl(a + f + k + m[g], kS[i]);
      a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  std::array<uint32_t, 4> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint8_t block_[64] = {};
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

// libFLAC hands each channel as its own array; the loop interleaves them frame by frame into one
// vector.
FLAC__StreamDecoderWriteStatus CollectFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* client) {
  auto* s = static_cast<LibFlacStream*>(client);
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < frame->header.channels; ++c) s->samples.push_back(buffer[c][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Only STREAMINFO is recorded; other metadata blocks are ignored.
void CollectInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
  auto* s = static_cast<LibFlacStream*>(client);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    s->channels = m->data.stream_info.channels;
    s->bits = m->data.stream_info.bits_per_sample;
    s->rate = m->data.stream_info.sample_rate;
    s->totalSamples = m->data.stream_info.total_samples;
  }
}

// Despite its name, every decoder error clears ok, while decoding itself goes on.
void IgnoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<LibFlacStream*>(client)->ok = false;
}

}  // namespace

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexDigest();
}

// Any existing folder of that name is removed first, so each call starts empty and wipes files of
// an earlier call with the same name.
std::string ScratchDir(const std::string& name) {
  const std::filesystem::path dir = testsupport::ScratchRoot() / ("flac-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string FixturePath(const std::string& name) { return testsupport::FixturePath(name); }

std::vector<uint8_t> ReadFileBytes(const std::string& path) { return testsupport::ReadBytes(path); }

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  testsupport::WriteBytes(path, bytes);
}

std::vector<uint8_t> MakePcm(unsigned bits, unsigned channels, size_t frames, uint32_t seed) {
  return testsupport::NoisySweepPcm(bits, channels, frames, seed);
}

int EncodePcm(const std::string& path, const engine::PcmFormat& format, uint32_t quality,
              const std::vector<uint8_t>& pcm, const tags::TagRecord* tags, size_t chunk,
              uint32_t formatCode) {
  return testsupport::EncodePcm(formatCode, path, format, quality, pcm, tags, chunk);
}

LibFlacStream LibFlacDecode(const std::string& path) {
  LibFlacStream s;
  // ok starts true and is only ever cleared: by a failed init, an error callback, a failed decode
  // or a failed finish.
  s.ok = true;
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  // With MD5 checking on, the decoded PCM is compared with the sum in STREAMINFO when the decoder
  // finishes.
  FLAC__stream_decoder_set_md5_checking(d, true);
  if (FLAC__stream_decoder_init_file(d, path.c_str(), CollectFrame, CollectInfo, IgnoreError, &s) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    s.ok = false;
  } else {
    if (!FLAC__stream_decoder_process_until_end_of_stream(d)) s.ok = false;
    if (!FLAC__stream_decoder_finish(d)) s.ok = false;  // false on an MD5 mismatch
  }
  // The decoder is deleted on every path, including a failed init.
  FLAC__stream_decoder_delete(d);
  return s;
}

std::optional<std::vector<std::string>> LibFlacComments(const std::string& path) {
  FLAC__StreamMetadata* block = nullptr;
  // libFLAC allocates the block; it must be freed with FLAC__metadata_object_delete, done below.
  if (!FLAC__metadata_get_tags(path.c_str(), &block) || block == nullptr) return std::nullopt;
  std::vector<std::string> out;
  const auto& vc = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    // Entries are copied by their stored length, so bytes past a zero byte are kept.
    out.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
  }
  FLAC__metadata_object_delete(block);
  return out;
}

int RunTool(const std::vector<std::string>& argv, std::string* out) {
  const testsupport::ProgramResult result = testsupport::RunProgram(argv);
  // A negative status means the program could not be run; *out is left untouched then.
  if (result.status < 0) return -1;
  if (out) *out = result.out;
  return result.status;
}

}  // namespace velmo::flactest
