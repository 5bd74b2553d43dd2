// FLAC sources: libFLAC's stream decoder runs on a thread of its own and writes interleaved
// PCM into a pipe, which DoRead drains. Stream information and Vorbis comments are read while
// the file is opened.
#pragma once

#include <FLAC/stream_decoder.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/decoders/decoder.h"
#include "platform/file_descriptor.h"

namespace velmo::engine {

class CFLACDecoder : public CDecoder {
 public:
  CFLACDecoder() = default;
  ~CFLACDecoder() override;

  int DoOpen(const char* path) override;
  const PcmFormat* DoGetFormat() override;
  tags::TagRecord* DoGetTagData() override;
  // Whole sample frames whenever the capacity holds at least one frame.
  int32_t DoRead(void* buffer, uint32_t capacity) override;
  // Stops the decode thread (even one blocked on a full pipe) before it returns.
  int DoClose() override;

 private:
  static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* client);
  static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*,
                                                      const FLAC__Frame* frame,
                                                      const FLAC__int32* const channels[],
                                                      void* client);
  static void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                               void* client);
  static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                            void* client);

  bool OpenSource(const char* path);
  bool CreatePipe();
  void OnStreamInfo(const FLAC__StreamMetadata_StreamInfo& info);
  void OnVorbisComment(const FLAC__StreamMetadata_VorbisComment& comments);
  FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__Frame& frame,
                                            const FLAC__int32* const channels[]);
  bool WriteToPipe(const uint8_t* data, size_t size);
  // Writes the gathered frames into the pipe and counts them as decoded.
  bool FlushPending();
  void DecodeThreadMain();
  // True once the sample count STREAMINFO gives has been decoded (on the decode thread; never
  // when the count is unknown).
  bool AllSamplesDecoded() const;
  // Stops the thread and releases the library, the file and the pipe. Safe to call twice.
  void ReleaseAll();

  FLAC__StreamDecoder* decoder_ = nullptr;
  std::string path_;
  platform::FileDescriptor sourceFd_;
  platform::FileDescriptor pipeRead_;
  platform::FileDescriptor pipeWrite_;  // owned by the decode thread once it runs; it closes it at the end
  std::thread thread_;

  PcmFormat format_{};
  bool haveFormat_ = false;
  tags::TagRecord tags_;

  unsigned sourceBits_ = 0;  // bits per sample of the stream
  unsigned outBytes_ = 0;    // bytes per delivered sample: 1, 2, 3 or 4
  unsigned shift_ = 0;       // left shift from the stream's width to the delivered width
  std::vector<uint8_t> blockBuffer_;  // converted PCM waiting for the pipe, grown once to fit
  size_t pending_ = 0;                // bytes of blockBuffer_ not yet written
  size_t pendingFrames_ = 0;          // sample frames in them

  std::atomic<bool> abort_{false};  // set by DoClose: the decode thread stops
  std::atomic<bool> error_{false};  // set by the decode side on any failure
  std::atomic<uint64_t> decodedSamples_{0};
  uint64_t totalSamples_ = 0;  // from STREAMINFO; 0 = unknown
};

}  // namespace velmo::engine
