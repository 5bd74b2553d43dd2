// Helpers of the Ogg Vorbis tests: the components created the way the engine creates them,
// libvorbisfile used directly as an independent reader of our files, stream surgery with libogg
// for damaged inputs, and ogginfo as the oracle of well-formed output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/ogg/ogg_vorbis_api.h"
#include "engine/core/pcm_format.h"
#include "platform/com.h"

namespace velmo::oggtest {

// A component object for one test; COM is initialised while it lives.
template <class Interface>
struct Component {
  Component(const com::CLSID& clsid, const com::IID& iid) {
    com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, iid, object.put_void());
  }
  com::ComApartment apartment;
  com::ComPtr<Interface> object;
  Interface* operator->() const { return object.get(); }
};
inline Component<ogg::IOggReader> NewReader() { return {ogg::CLSID_OggReader, ogg::IID_IOggReader}; }
inline Component<ogg::IOggWriter> NewWriter() { return {ogg::CLSID_OggWriter, ogg::IID_IOggWriter}; }

// Everything a reader delivers until the end; `status` is the status of the call that ended it.
struct ReadResult {
  std::vector<uint8_t> pcm;
  com::HRESULT status = com::S_OK;
  int32_t lastProgress = -1;
  bool progressMonotonic = true;
  bool wholeFrames = true;
};
ReadResult ReadAll(ogg::IOggReader* reader, unsigned frameBytes, uint32_t capacity = 65536);

// Writes `pcm` through a new writer: VBR at `quality`, or CBR at `kbps` when it is not 0.
// Returns the first failing status, or the status of Close.
struct Comment {
  std::u16string name, value;
};
com::HRESULT WriteOgg(const std::string& path, const engine::PcmFormat& format, float quality,
                      uint32_t kbps, const std::vector<uint8_t>& pcm,
                      const std::vector<Comment>& comments = {}, size_t chunk = 65536);

// A file read with libvorbisfile alone.
struct VorbisFile {
  bool ok = false;
  int links = 0;
  int channels = 0;
  long rate = 0;
  long bitrateUpper = 0, bitrateNominal = 0, bitrateLower = 0;
  int64_t totalFrames = -1;
  std::vector<std::string> comments;  // of the first link, as stored
  std::vector<int16_t> samples;        // interleaved, Vorbis channel order, 16-bit
};
VorbisFile ReadWithVorbisFile(const std::string& path);

// The nominal bit rate libvorbisenc sets for a quality-based encoding of this layout.
long NominalBitrateOfQuality(int channels, long rate, float quality);
// Whether libvorbisenc has a managed setup for this constant bit rate (bits per second).
bool ManagedBitrateReachable(int channels, long rate, long bps);

// The packets of the first logical stream of an Ogg file, rewritten into a new file by libogg,
// leaving out the packet numbered `dropPacket` (0 = identification header); -1 keeps all.
bool RewritePackets(const std::string& in, const std::string& out, int dropPacket);

// ogginfo's output for a file; `clean` when it exits 0 and reports no warning or error.
struct OgginfoResult {
  bool ran = false;
  bool clean = false;
  std::string output;
};
OgginfoResult Ogginfo(const std::string& path);

// Interleaved 16-bit sine tones, one amplitude per channel; channel c sounds at (c + 1) * hz.
std::vector<uint8_t> SinePcm16(unsigned channels, uint32_t rate, size_t frames,
                               const std::vector<double>& amplitudes, double hz = 220.0);
// Root mean square of one channel of interleaved 16-bit samples.
double ChannelRms(const std::vector<uint8_t>& pcm, unsigned channels, unsigned channel);

}  // namespace velmo::oggtest
