/*
 * Finds where MPEG audio starts in a byte source and drives the decoder library over it. Probe
 * steps over a leading "AiD" block or ID3v2 tag, then searches for a frame sync that IsMpegAudioAt
 * confirms through a chain of agreeing frame headers. It steps over a first frame carrying a Xing,
 * Info or VBRI header, keeping the frame count that header declares, and feeds bytes until the
 * library's state reports channels and sampling index. Read then pulls decoded frames through
 * NextFrame, first dropping discard_ bytes by way of scratch_. Probe must succeed before Read,
 * which returns -1 while started_ is false.
 */
#include "engine/decoders/mp3_frame_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velmo::engine {
namespace {

// Bytes read from the source and fed to the library per decode call once probing is over.
constexpr size_t kInputPiece = 1024;
// Size of scratch_; the room given to each decode call in the discard phase never exceeds it.
constexpr uint32_t kDiscardBufferBytes = 16384;
// Output room of each decode call during Probe; what is decoded there is thrown away.
constexpr int kProbeScratchBytes = 8192;
// Indexed by the sampling index the library leaves in its state; Probe accepts only 0..8.
constexpr int kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Layer III bit rates by bitrate index, used only by XingFrameLength, which refuses index 0 and 15
// before looking one up.
constexpr uint16_t kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint16_t kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// XingFrameLength takes the MPEG-2 row for every stream that is not MPEG-1.
constexpr uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};
constexpr uint32_t kMpeg2Rates[3] = {22050, 24000, 16000};

// Reads a 32-bit field of the library's state block at a byte offset; memcpy allows any offset
// without an aligned or type-punned int32 access.
int32_t StateInt(const uint64_t* state, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(state) + offset, sizeof v);
  return v;
}

// Where a "Xing" header starts in a first frame, by its MPEG version and channel mode.
size_t XingOffset(const uint8_t (&b)[48]) {
  // Bit 3 of the second byte set is taken as MPEG-1; channel mode 3 in the top two bits of the
  // fourth byte is mono.
  const bool mpeg1 = (b[1] & 0x08) != 0;
  const bool mono = (b[3] >> 6) == 3;
  return mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
}

// LAME writes the same header as "Info" in a constant-bit-rate stream: both name the frame
// count, and neither frame holds audio.
bool HasXingTag(const uint8_t (&b)[48], size_t at) {
  return std::memcmp(b + at, "Xing", 4) == 0 || std::memcmp(b + at, "Info", 4) == 0;
}

// A Fraunhofer "VBRI" header sits 32 bytes after the frame header in every mode; its frame
// count ends 54 bytes into the frame, past the 48-byte window.
constexpr size_t kVbriOffset = 36;
// The count is the big-endian word in bytes 50..53, so Probe reads 6 bytes past the window to get
// it.
constexpr size_t kVbriCountEnd = kVbriOffset + 18;

bool HasVbriTag(const uint8_t (&b)[48]) { return std::memcmp(b + kVbriOffset, "VBRI", 4) == 0; }

uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The count, the four bytes after the flags word, is returned only when bit 0 of the flags is set;
// the bound check keeps tag, flags and count inside the window.
uint32_t XingFrameCount(const uint8_t (&b)[48]) {
  const size_t at = XingOffset(b);
  if (at + 12 > sizeof b || !HasXingTag(b, at)) return 0;
  return (LoadBe32(b + at + 4) & 1u) != 0 ? LoadBe32(b + at + 8) : 0;
}

bool ParseMpegFrameHeader(const uint8_t (&h)[4], MpegFrameHeader& out) {
  // Sync is eleven set bits: the whole first byte and the top three of the second.
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  // Second byte: bits 4-3 version, bits 2-1 layer; third byte: bits 7-4 bitrate index, bits 3-2
  // sampling index, bit 1 padding.
  const uint8_t version = (h[1] >> 3) & 3;
  const uint8_t layerBits = (h[1] >> 1) & 3;
  const unsigned bitrateIndex = h[2] >> 4;
  const uint8_t rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3) {
    return false;
  }
  static constexpr uint16_t kKbps[2][3][15] = {
      // MPEG-1: layers I, II, III.
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG-2 and 2.5: layer I, then layers II and III.
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr uint32_t kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const bool mpeg1 = version == 3;
  // Layer bits 3, 2 and 1 stand for layers I, II and III.
  const uint8_t layer = static_cast<uint8_t>(4 - layerBits);
  const uint32_t bps = 1000u * kKbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
  const uint32_t rate = kRates[version][rateIndex];
  const uint32_t padding = (h[2] >> 1) & 1;
  if (layer == 1) {
    out.length = (12 * bps / rate + padding) * 4;
  } else if (layer == 3 && !mpeg1) {
    out.length = 72 * bps / rate + padding;
  } else {
    out.length = 144 * bps / rate + padding;
  }
  out.version = version;
  out.layer = layer;
  out.rateIndex = rateIndex;
  out.mono = (h[3] >> 6) == 3;
  // A length under 4 would let IsMpegAudioAt read the same header again instead of moving past it.
  return out.length >= 4;
}

namespace {

// Bytes at the end of a stream that are no audio but a tag: ID3v1, APE or Lyrics3.
bool IsTrailingTag(const uint8_t (&h)[4]) {
  return std::memcmp(h, "TAG", 3) == 0 || std::memcmp(h, "APET", 4) == 0 ||
         std::memcmp(h, "LYRI", 4) == 0;
}

}  // namespace

bool IsMpegAudioAt(Mp3ByteSource& source, uint64_t position) {
  // The position is put back whatever the outcome, since Probe goes on reading from where it was.
  const uint64_t restore = source.Position();
  uint64_t at = position;
  MpegFrameHeader first;
  int frames = 0;
  bool confirmed = false;
  for (;;) {
    uint8_t h[4];
    if (!source.Seek(at)) break;
    const int64_t n = source.Read(h, sizeof h);
    if (n != static_cast<int64_t>(sizeof h)) {
      // The data ends here: whole frames up to its end are a (short) stream.
      confirmed = n >= 0 && frames > 0 && at <= source.Size();
      break;
    }
    MpegFrameHeader header;
    if (!ParseMpegFrameHeader(h, header)) {
      // A trailing ID3v1, APE or Lyrics3 tag right after a whole frame ends the chain as a
      // success.
      confirmed = frames > 0 && IsTrailingTag(h);
      break;
    }
    // Each later header must agree with the first; a change means the sync was a chance match.
    if (frames == 0) {
      first = header;
    } else if (header.version != first.version || header.layer != first.layer ||
               header.rateIndex != first.rateIndex || header.mono != first.mono) {
      break;
    }
    ++frames;
    at += header.length;
    // A partial last frame refuses the chain, unlike one ending exactly at the end, which the next
    // read accepts.
    if (at > source.Size()) break;  // the frame runs past the end of the data
    if (frames == kMp3ConfirmFrames) {
      confirmed = true;
      break;
    }
  }
  source.Seek(restore);
  return confirmed;
}

// The first frame's length computed the layer III way, without padding: MPEG-1 at 128 kbps and
// 44100 Hz gives 144000*128/44100 = 417.
uint32_t XingFrameLength(const uint8_t (&b)[48]) {
  const bool mpeg1 = (b[1] & 0x08) != 0;
  const size_t at = XingOffset(b);
  if (!HasXingTag(b, at) && !HasVbriTag(b)) return 0;
  const unsigned bitrateIndex = b[2] >> 4;
  const unsigned rateIndex = (b[2] >> 2) & 3;
  // A free-format or invalid bit rate, or the reserved sampling index, gives no length.
  if (bitrateIndex == 0 || bitrateIndex >= 15 || rateIndex >= 3) return 0;
  const uint32_t kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
  const uint32_t rate = mpeg1 ? kMpeg1Rates[rateIndex] : kMpeg2Rates[rateIndex];
  return mpeg1 ? 2 * 72000 * kbps / rate : 72000 * kbps / rate;
}

Mp3FrameReader::Mp3FrameReader(const Mp3DecoderFunctions& functions, Mp3ByteSource& source)
    : fn_(functions), source_(source) {}

Mp3FrameReader::~Mp3FrameReader() { Finish(); }

// started_ makes a second Finish, or the destructor after Finish, skip exit, so it runs once per
// init.
void Mp3FrameReader::Finish() {
  if (started_ && fn_.exit) fn_.exit(state_.get());
  started_ = false;
}

bool Mp3FrameReader::ReadByte(uint8_t& b) { return source_.Read(&b, 1) == 1; }

bool Mp3FrameReader::Probe(Mp3StreamInfo& info) {
  // Ends any earlier session first, so Probe can be run again on the same reader.
  Finish();
  if (fn_.init == nullptr || fn_.decode == nullptr || fn_.exit == nullptr) return false;
  // Rounds kMp3DecStateBytes up to whole 8-byte words; the trailing () zero-fills the block before
  // init sees it.
  constexpr size_t kWords = (kMp3DecStateBytes + 7) / 8;
  state_.reset(new (std::nothrow) uint64_t[kWords]());
  scratch_.reset(new (std::nothrow) uint8_t[kDiscardBufferBytes]);
  if (!state_ || !scratch_) return false;
  fn_.init(state_.get());
  started_ = true;
  // Every failure after init goes through fail, ending the library's work and clearing started_.
  auto fail = [this] {
    Finish();
    return false;
  };

  uint8_t w[48];
  size_t windowLength = 4;
  if (source_.Read(w, 4) != 4) return fail();
  // The 16-bit little-endian length after the id counts the whole block, the 6 bytes read here
  // included, so only the rest is skipped.
  if (w[0] == 'A' && w[1] == 'i' && w[2] == 'D' && w[3] == 1) {
    uint8_t len[2];
    if (source_.Read(len, 2) != 2) return fail();
    const uint32_t blockLength = len[0] | (uint32_t(len[1]) << 8);
    if (blockLength > 6 && !source_.Skip(blockLength - 6)) return fail();
    if (source_.Read(w, 2) != 2) return fail();
    windowLength = 2;
  } else if (w[0] == 'I' && w[1] == 'D' && w[2] == '3') {
    // A leading ID3v2 tag is stepped over by its size: its contents (pictures above all) hold
    // byte pairs that look like a frame sync.
    uint8_t h[6];
    const uint64_t afterId = source_.Position();
    // w[3] is the major version, h[0] the revision, h[1] the flags and h[2..5] the size in 7-bit
    // groups; a 0xFF or a set top bit means no valid tag.
    if (source_.Read(h, 6) == 6 && w[3] != 0xFF && h[0] != 0xFF &&
        ((h[2] | h[3] | h[4] | h[5]) & 0x80) == 0) {
      // Example: size bytes 00 00 02 01 give (2<<7)|1 = 257 bytes of tag body.
      const uint64_t size = (uint64_t(h[2]) << 21) | (uint64_t(h[3]) << 14) |
                            (uint64_t(h[4]) << 7) | h[5];
      const uint64_t footer = (w[3] >= 4 && (h[1] & 0x10)) ? 10 : 0;
      if (!source_.Skip(size + footer) || source_.Read(w, 2) != 2) return fail();
      windowLength = 2;
    } else if (!source_.Seek(afterId)) {
      return fail();
    }
  }

  // Sync search: the window moves on one byte at a time, to the first sync that starts real
  // MPEG audio (a file of some other kind, named .mp3 by mistake, is refused).
  while (!IsMp3FrameSync(w[0], w[1]) ||
         !IsMpegAudioAt(source_, source_.Position() - windowLength)) {
    std::memmove(w, w + 1, windowLength - 1);
    if (!ReadByte(w[windowLength - 1])) return fail();
  }
  // Fills the window to 48 bytes from the confirmed frame start, as the tag checks need.
  const size_t rest = sizeof w - windowLength;
  if (source_.Read(w + windowLength, rest) != static_cast<int64_t>(rest)) return fail();

  uint8_t input[4];
  int inputLength = 4;
  const uint32_t xingLength = XingFrameLength(w);
  declaredFrames_ = 0;
  decodedFrames_ = 0;
  // The tag frame is skipped only when it is longer than the window, and for VBRI long enough to
  // hold the count.
  if (xingLength >= sizeof w && (!HasVbriTag(w) || xingLength >= kVbriCountEnd)) {
    declaredFrames_ = XingFrameCount(w);
    size_t consumed = sizeof w;
    if (HasVbriTag(w)) {
      uint8_t more[kVbriCountEnd - sizeof w];
      if (source_.Read(more, sizeof more) != static_cast<int64_t>(sizeof more)) return fail();
      declaredFrames_ = LoadBe32(more + sizeof more - 4);
      consumed = kVbriCountEnd;
    }
    if (!source_.Skip(xingLength - consumed)) return fail();
    // The search runs again after the tag frame; starting from {0, 0}, the first two bytes read
    // form the first pair.
    uint8_t s[2] = {0, 0};
    while (!IsMp3FrameSync(s[0], s[1]) || !IsMpegAudioAt(source_, source_.Position() - 2)) {
      s[0] = s[1];
      if (!ReadByte(s[1])) return fail();
    }
    input[0] = s[0];
    input[1] = s[1];
    if (source_.Read(input + 2, 2) != 2) return fail();
  } else {
    // No tag frame: step back 44 bytes to just after the frame header and give the library those
    // four bytes.
    if (!source_.Seek(source_.Position() - (sizeof w - 4))) return fail();
    std::memcpy(input, w, 4);
  }

  uint8_t scratch[kProbeScratchBytes];
  // Feeds 4 header bytes, then 2 at a time, until the state reports a parsed header.
  for (;;) {
    int produced = 0;
    const int r = fn_.decode(state_.get(), input, inputLength, reinterpret_cast<char*>(scratch),
                             kProbeScratchBytes, &produced);
    if (StateInt(state_.get(), kMp3DecHeaderSeenOffset) != 0) {
      const int32_t channels = StateInt(state_.get(), kMp3DecChannelsOffset);
      const int32_t index = StateInt(state_.get(), kMp3DecFreqIndexOffset);
      // A channel count other than 1 or 2, or an index outside kSampleRates, fails rather than
      // indexing past the table.
      if ((channels != 1 && channels != 2) || index < 0 || index > 8) return fail();
      info.channels = channels;
      info.rate = kSampleRates[index];
      return true;
    }
    if (r == kMp3DecError) return fail();
    const int64_t n = source_.Read(input, 2);
    if (n <= 0) return fail();
    inputLength = static_cast<int>(n);
  }
}

Mp3FrameReader::Step Mp3FrameReader::NextFrame(uint8_t* out, uint32_t capacity,
                                                uint32_t& produced) {
  produced = 0;
  uint8_t input[kInputPiece];
  // What the library already holds comes first, so that its input buffer stays small.
  int got = 0;
  int r = fn_.decode(state_.get(), nullptr, 0, reinterpret_cast<char*>(out),
                     static_cast<int>(capacity), &got);
  for (;;) {
    if (r == kMp3DecError) return Step::Error;
    if (r == kMp3DecFrame && got > 0) {
      ++decodedFrames_;
      // produced is capped at capacity.
      produced = static_cast<uint32_t>(std::min<int>(got, static_cast<int>(capacity)));
      return Step::Frame;
    }
    // No frame yet: feed up to kInputPiece more bytes and decode again.
    const int64_t n = source_.Read(input, sizeof input);
    if (n < 0) return Step::Error;
    if (n == 0) return Step::End;  // the library had nothing more when drained above
    got = 0;
    r = fn_.decode(state_.get(), input, static_cast<int>(n), reinterpret_cast<char*>(out),
                   static_cast<int>(capacity), &got);
  }
}

int32_t Mp3FrameReader::Read(void* buffer, uint32_t capacity) {
  if (!started_ || buffer == nullptr) return -1;
  // Two bytes per sample per channel: 4 for stereo; 0 channels gives -1.
  const int32_t align = 2 * StateInt(state_.get(), kMp3DecChannelsOffset);
  if (align <= 0) return -1;
  // Whole sample frames only; the job's blocks are far larger than one.
  capacity = std::min<uint32_t>(capacity, 0x7fffffff);
  // Example: stereo with capacity 4610 rounds down to 4608; under 4 leaves 0 and returns -1.
  capacity -= capacity % static_cast<uint32_t>(align);
  if (capacity == 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t produced = 0;

  // Frames go to scratch_ while bytes remain to drop; room is what still has to be dropped plus
  // the caller's room, at most 16384.
  while (discard_ != 0) {
    const uint32_t room = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(discard_) + capacity, kDiscardBufferBytes));
    uint32_t got = 0;
    const Step step = NextFrame(scratch_.get(), room, got);
    if (step == Step::Error) return -1;
    if (step == Step::End) return static_cast<int32_t>(produced);
    // Example: discard_ 4420 (1105 stereo frames) and a 4608-byte frame: 4608 >= 4420, so the last
    // 188 bytes are copied and discarding ends.
    if (got < discard_) {
      discard_ -= got;
      continue;
    }
    const uint32_t kept = std::min(got - discard_, capacity);
    std::memcpy(out, scratch_.get() + discard_, kept);
    discard_ = 0;
    produced += kept;
    capacity -= kept;
  }

  // Decodes straight into buffer only when a whole 4608-byte frame fits or nothing was produced
  // yet; otherwise bytes from the discard phase are returned alone.
  if (capacity != 0 && (capacity >= kMp3FrameBytes || produced == 0)) {
    uint32_t got = 0;
    const Step step = NextFrame(out + produced, capacity, got);
    if (step == Step::Error) return -1;
    if (step == Step::Frame) produced += got;
  }
  return static_cast<int32_t>(produced);
}

int32_t Mp3FrameReader::Progress() const {
  const uint64_t size = source_.Size();
  // An empty source reports 100 rather than dividing by zero.
  if (size == 0) return 100;
  const uint64_t pos = std::min(source_.Position(), size);
  return static_cast<int32_t>(pos * 100 / size);
}

}  // namespace velmo::engine
