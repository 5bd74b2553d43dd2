// The Ogg Vorbis reader component: libvorbisfile over a file descriptor, 16-bit PCM in wave
// channel order, Vorbis comments by name.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <map>
#include <string>

#include "codecs/ogg/ogg_module.h"
#include "codecs/ogg/ogg_vorbis_api.h"

namespace velmo::ogg {

class OggReader final : public com::Object<com::Facet<IOggReader, IID_IOggReader>> {
 public:
  OggReader() : Object(&Module()) {}

  HRESULT Open(const WCHAR* path) override;
  HRESULT Unused4() override;
  HRESULT GetFormat(engine::PcmFormat* format, uint32_t reserved) override;
  HRESULT GetAttribute(const WCHAR* name, const WCHAR** value) override;
  HRESULT GetDuration(uint32_t* milliseconds) override;
  HRESULT Read(void* buffer, uint32_t bytes, uint32_t* delivered) override;
  HRESULT Close() override;
  HRESULT GetProgress(int32_t* percent) override;

 private:
  ~OggReader() override;  // objects end through Release

  void CollectComments();
  void UpdateProgress();

  OggVorbis_File file_{};
  bool open_ = false;
  unsigned channels_ = 0;
  long rate_ = 0;
  int64_t totalFrames_ = -1;  // -1 when the file cannot tell
  int link_ = -1;             // the link the last samples came from
  bool cutShort_ = false;       // the file does not end with a finished stream
  HRESULT ended_ = com::S_OK;   // the status of every read once the data ended otherwise
  int32_t progress_ = 0;
  std::map<std::u16string, std::u16string> comments_;  // keys in lower case
};

}  // namespace velmo::ogg
