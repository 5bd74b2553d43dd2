// Pieces both libmp3lame-based encoder libraries share: a quiet encoder instance, the frame
// size rules, and the writing of the VBR information frame into a finished file.
#pragma once

#include <lame/lame.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::codecs {

// A new libmp3lame instance that prints nothing; nullptr when out of memory.
lame_global_flags* NewQuietLame();

// Output bytes libmp3lame may produce for `samplesPerChannel` input samples (its documented
// worst case), also enough for a flush.
size_t WorstCaseOutputBytes(size_t samplesPerChannel);

// The encoder's VBR information frame after the flush; empty when the stream has none.
std::vector<uint8_t> InfoFrameOf(lame_global_flags* lame);

// Overwrites the reserved first frame of an MP3 file with `frame`. The reserved frame is the
// first thing after a leading ID3v2 tag, if any; it must start with a frame sync. False when
// the file cannot be opened, has no such frame, or the write falls short.
bool WriteInfoFrameAt(int fd, const std::vector<uint8_t>& frame);
bool WriteInfoFrame(const char* path, const std::vector<uint8_t>& frame);

}  // namespace velmo::codecs
