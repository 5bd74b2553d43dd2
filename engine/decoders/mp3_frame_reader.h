// The file handling around the MP3 decoder library: steps over a leading "AiD" block and
// ID3v2 tag, finds the first frame, steps over a first frame that carries a "Xing" header,
// lets the library parse the first header (the probe), then feeds the stream in 1024-byte
// pieces, throws away the start of the decoded audio (the codec delay) and hands out the rest
// one frame per call. Works on any Mp3ByteSource, so files and in-memory data behave alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/mp3dec/mp3dec_api.h"
#include "engine/decoders/mp3_byte_source.h"

namespace velmo::engine {

struct Mp3DecoderFunctions {
  InitMP3Fn init = nullptr;
  DecodeMP3Fn decode = nullptr;
  ExitMP3Fn exit = nullptr;
};

// Sample frames at the start of the decoded audio that belong to no source sample: the
// encoder's delay (576) plus the decoder's (529).
inline constexpr uint32_t kMp3DiscardFrames = 1105;
// One MPEG-1 frame of stereo 16-bit output: the room a decode call is given in the main phase.
inline constexpr uint32_t kMp3FrameBytes = 4608;

struct Mp3StreamInfo {
  int channels = 0;
  int rate = 0;
};

// Frame sync: 0xFF followed by a byte of at least 0xE0.
constexpr bool IsMp3FrameSync(uint8_t first, uint8_t second) {
  return first == 0xFF && second >= 0xE0;
}

// What a four-byte MPEG audio frame header (layer I, II or III; MPEG-1, 2 or 2.5) says.
struct MpegFrameHeader {
  uint8_t version = 0;     // the header's two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  uint8_t layer = 0;       // 1, 2 or 3
  uint8_t rateIndex = 0;   // 0..2
  bool mono = false;
  uint32_t length = 0;     // bytes of the whole frame, header included
};

// Reads a frame header; false for anything that is not one: no sync, a reserved version,
// layer or sampling index, or a free-format or invalid bit rate (no length can be known).
bool ParseMpegFrameHeader(const uint8_t (&header)[4], MpegFrameHeader& out);

// Frames that must follow one another, each header agreeing with the first on version,
// layer, sampling rate and mono, before a sync is taken for the start of MPEG audio. A chain
// that reaches the end of the data (or a trailing tag) after at least one whole frame counts
// as well, so very short streams are still read.
inline constexpr int kMp3ConfirmFrames = 3;

// True when real MPEG audio starts at `position` of `source`: a chain of consistent frame
// headers as above. The source's position is left where it was.
bool IsMpegAudioAt(Mp3ByteSource& source, uint64_t position);

// The length of the first frame when its 48 bytes (header first) carry a "Xing" (or "Info") header at the
// place the MPEG version and channel mode give, or a "VBRI" header (whose frame count the
// reader takes from the bytes after these 48); 0 when they do not, or when the header's bit
// rate or sampling index is not a valid one.
uint32_t XingFrameLength(const uint8_t (&frame)[48]);
// The number of audio frames the "Xing" header of a first frame declares (its frames flag),
// or 0 when the frame carries none.
uint32_t XingFrameCount(const uint8_t (&frame)[48]);

class Mp3FrameReader {
 public:
  Mp3FrameReader(const Mp3DecoderFunctions& functions, Mp3ByteSource& source);
  ~Mp3FrameReader();  // ends the library's work on the state block
  Mp3FrameReader(const Mp3FrameReader&) = delete;
  Mp3FrameReader& operator=(const Mp3FrameReader&) = delete;

  // Starts the library and finds the stream's format. False when no header is found before the
  // end, a read fails or the library reports an error; the library's work is then ended.
  bool Probe(Mp3StreamInfo& info);

  // Bytes of decoded output to throw away before the first byte handed out.
  void SetDiscardBytes(uint32_t bytes) { discard_ = bytes; }

  // Places decoded PCM in `buffer`: whole sample frames, 0 at the end of the stream, -1 when
  // the library or a read fails.
  int32_t Read(void* buffer, uint32_t capacity);

  // Percent of the source consumed.
  int32_t Progress() const;

  // Frames decoded so far, and the count the stream's "Xing", "Info" or "VBRI" header declares
  // (0 for none).
  uint32_t DecodedFrames() const { return decodedFrames_; }
  uint32_t DeclaredFrames() const { return declaredFrames_; }

  // Ends the library's work on the state block (also done by the destructor).
  void Finish();

 private:
  enum class Step { Frame, End, Error };
  Step NextFrame(uint8_t* out, uint32_t capacity, uint32_t& produced);
  bool ReadByte(uint8_t& b);

  Mp3DecoderFunctions fn_;
  Mp3ByteSource& source_;
  std::unique_ptr<uint64_t[]> state_;  // kMp3DecStateBytes, 8-byte aligned
  bool started_ = false;
  uint32_t discard_ = 0;
  uint32_t declaredFrames_ = 0;
  uint32_t decodedFrames_ = 0;
  std::unique_ptr<uint8_t[]> scratch_;  // the discard phase's temporary buffer
};

}  // namespace velmo::engine
