// The Ogg Vorbis writer component: libvorbisenc by quality or by managed bit rate, comments in
// the order they are given, pages written into a new file.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/ogg/ogg_file.h"
#include "codecs/ogg/ogg_module.h"
#include "codecs/ogg/ogg_vorbis_api.h"

namespace velmo::ogg {

class OggWriter final : public com::Object<com::Facet<IOggWriter, IID_IOggWriter>> {
 public:
  OggWriter() : Object(&Module()) {}

  HRESULT Open(const WCHAR* path) override;
  HRESULT Unused4() override;
  HRESULT SetFormatCbr(const engine::PcmFormat* format, uint32_t kbps) override;
  HRESULT SetFormatVbr(const engine::PcmFormat* format, float quality) override;
  HRESULT SetAttribute(const WCHAR* name, const WCHAR* value) override;
  HRESULT Write(const void* pcm, uint32_t bytes, uint32_t reserved) override;
  HRESULT Close() override;

  // The managed bit rate (kbps) libvorbisenc reaches nearest to `kbps` for the layout; nullopt
  // when it reaches none (a rate or channel count it has no setup for).
  static std::optional<uint32_t> NearestManagedBitrate(unsigned channels, long rate, uint32_t kbps);

 private:
  ~OggWriter() override;  // objects end through Release

  // Checks the layout; false for anything but 8-, 16-, 24- or 32-bit integer PCM.
  bool TakeLayout(const engine::PcmFormat* format);
  // Completes the setup in `info_` (already configured) and starts the stream.
  HRESULT StartEncoder();
  // Writes the three header packets (once, before the first audio); `endOfStream` when no
  // audio follows.
  bool WriteHeaders(bool endOfStream);
  // Hands `frames` frames of the carried input to the library and writes the pages made.
  bool Encode(const uint8_t* pcm, size_t frames);
  bool Drain(bool flushAll);
  bool WritePage(const ogg_page& page);
  void Reset();

  TargetFile file_;
  bool haveFile_ = false;
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
  bool infoInit_ = false;
  bool started_ = false;  // dsp_, block_ and stream_ are live
  bool headersWritten_ = false;
  bool failed_ = false;

  unsigned channels_ = 0;
  unsigned sampleBytes_ = 0;
  unsigned frameBytes_ = 0;
  std::vector<uint8_t> carry_;  // bytes of a sample frame split between two writes
};

}  // namespace velmo::ogg
