/*
 * Support routines for the Ogg Vorbis tests. PCM goes out through the engine's writer component
 * (WriteOgg) and comes in through its reader (ReadAll). libvorbisfile, libvorbisenc and libogg are
 * called directly to check files independently, to predict bit rates and to rewrite streams packet
 * by packet. SinePcm16 and ChannelRms make and measure interleaved 16-bit test signals, and
 * Ogginfo runs the external ogginfo tool when it is installed. The library state each function
 * sets up lives only inside that call.
 */
#include "ogg_test_support.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../flac/flac_test_support.h"

namespace velmo::oggtest {

// Reads with one reused buffer of `capacity` bytes until a call returns no bytes. The loop ends on
// got == 0 whatever the status, so `status` is that of the last call. Progress is sampled after
// every call and compared with the previous sample. With frameBytes = 4, a read of 4098 bytes
// clears wholeFrames; frameBytes = 0 turns that check off.
ReadResult ReadAll(ogg::IOggReader* reader, unsigned frameBytes, uint32_t capacity) {
  ReadResult r;
  std::vector<uint8_t> buffer(capacity);
  for (;;) {
    uint32_t got = 0;
    r.status = reader->Read(buffer.data(), capacity, &got);
    int32_t progress = -1;
    // progress stays -1 if GetProgress leaves it untouched, and the first sample is compared with
    // the initial lastProgress of -1.
    reader->GetProgress(&progress);
    if (progress < r.lastProgress) r.progressMonotonic = false;
    r.lastProgress = progress;
    // This is checked before the zero-length break, so the final empty read is checked too; 0 %
    // frameBytes is 0, so that read never clears the flag.
    if (frameBytes != 0 && got % frameBytes != 0) r.wholeFrames = false;
    if (got == 0) break;
    r.pcm.insert(r.pcm.end(), buffer.begin(), buffer.begin() + got);
  }
  return r;
}

com::HRESULT WriteOgg(const std::string& path, const engine::PcmFormat& format, float quality,
                      uint32_t kbps, const std::vector<uint8_t>& pcm,
                      const std::vector<Comment>& comments, size_t chunk) {
  // The Component holds the COM apartment, so it must outlive every call on writer below.
  auto writer = NewWriter();
  if (!writer.object) return com::E_FAIL;
  // Each char becomes one UTF-16 unit, so "/tmp/a.ogg" widens unchanged.
  const std::u16string widePath(path.begin(), path.end());
  com::HRESULT hr = writer->Open(widePath.c_str());
  if (hr != com::S_OK) return hr;
  // A nonzero kbps selects the constant rate and ignores quality; kbps = 0 selects quality-based
  // VBR.
  hr = kbps != 0 ? writer->SetFormatCbr(&format, kbps) : writer->SetFormatVbr(&format, quality);
  if (hr != com::S_OK) {
    writer->Close();
    return hr;
  }
  // SetAttribute statuses are not checked, so a refused name does not stop the write; comments go
  // in before any audio.
  for (const Comment& c : comments) writer->SetAttribute(c.name.c_str(), c.value.c_str());
  // Chunks are cut on byte counts, not frames: 10 bytes with chunk 4 go out as 4, 4 and 2.
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    const size_t n = std::min(chunk, pcm.size() - at);
    hr = writer->Write(pcm.data() + at, static_cast<uint32_t>(n), 0);
    if (hr != com::S_OK) {
      writer->Close();
      return hr;
    }
  }
  // A final empty Write follows the data. Its failure is reported ahead of Close's status, and
  // Close runs either way.
  hr = writer->Write(nullptr, 0, 0);
  const com::HRESULT closed = writer->Close();
  return hr != com::S_OK ? hr : closed;
}

VorbisFile ReadWithVorbisFile(const std::string& path) {
  VorbisFile r;
  OggVorbis_File vf;
  // If the open fails, ok stays false and every other field keeps its default.
  if (ov_fopen(path.c_str(), &vf) != 0) return r;
  r.links = static_cast<int>(ov_streams(&vf));
  // Format, bit rates and comments come from link 0 only, while totalFrames with -1 sums the
  // frames of all links.
  const vorbis_info* vi = ov_info(&vf, 0);
  r.channels = vi->channels;
  r.rate = vi->rate;
  r.bitrateUpper = vi->bitrate_upper;
  r.bitrateNominal = vi->bitrate_nominal;
  r.bitrateLower = vi->bitrate_lower;
  r.totalFrames = ov_pcm_total(&vf, -1);
  const vorbis_comment* vc = ov_comment(&vf, 0);
  for (int i = 0; vc && i < vc->comments; ++i) {
    r.comments.emplace_back(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
  }
  char buffer[16384];
  int link = 0;
  for (;;) {
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples; n is a byte count, so n
    // / 2 samples are appended.
    const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
    // OV_HOLE marks a gap in the data; reading goes on past it.
    if (n == OV_HOLE) continue;
    if (n <= 0) {
      // A return of 0 is the end of the stream; a negative error ends the read with ok false.
      r.ok = n == 0;
      break;
    }
    const auto* s = reinterpret_cast<const int16_t*>(buffer);
    r.samples.insert(r.samples.end(), s, s + n / 2);
  }
  ov_clear(&vf);
  return r;
}

long NominalBitrateOfQuality(int channels, long rate, float quality) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  long nominal = -1;
  // Returns -1 when libvorbisenc rejects the layout or quality; vorbis_info_clear runs in both
  // cases.
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) == 0) nominal = vi.bitrate_nominal;
  vorbis_info_clear(&vi);
  return nominal;
}

bool ManagedBitrateReachable(int channels, long rate, long bps) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Passing bps as maximum, nominal and minimum asks for a constant rate; a nonzero return means
  // no setup exists for it.
  const bool ok = vorbis_encode_setup_managed(&vi, channels, rate, bps, bps, bps) == 0;
  vorbis_info_clear(&vi);
  return ok;
}

// The whole input is loaded into one sync buffer, and its pages are taken out in order. Only pages
// whose serial number matches the first page's are used. Kept packets are renumbered, paged again
// into an output stream and written to `out`. Returns false when no page was found or nothing was
// written.
bool RewritePackets(const std::string& in, const std::string& out, int dropPacket) {
  const std::vector<uint8_t> bytes = flactest::ReadFileBytes(in);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buf = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buf, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));

  ogg_stream_state input, output;
  bool started = false;
  // The output serial number is fixed, not copied from the input.
  ogg_stream_init(&output, 4242);
  std::vector<uint8_t> written;
  auto emit = [&written](const ogg_page& p) {
    written.insert(written.end(), p.header, p.header + p.header_len);
    written.insert(written.end(), p.body, p.body + p.body_len);
  };
  ogg_page page;
  ogg_packet packet;
  int index = 0;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&input, ogg_page_serialno(&page));
      started = true;
    }
    // Pages of any other logical stream are skipped.
    if (ogg_page_serialno(&page) != input.serialno) continue;
    ogg_stream_pagein(&input, &page);
    while (ogg_stream_packetout(&input, &packet) == 1) {
      // index counts every input packet, the dropped one included, so with dropPacket = -1 nothing
      // matches and all packets are kept.
      if (index++ == dropPacket) continue;
      packet.packetno = index;
      ogg_stream_packetin(&output, &packet);
      // Headers end on a page of their own, as in a normal file.
      if (index == 3) {
        while (ogg_stream_flush(&output, &page) != 0) emit(page);
      }
      while (ogg_stream_pageout(&output, &page) != 0) emit(page);
    }
  }
  while (ogg_stream_flush(&output, &page) != 0) emit(page);
  // input is initialised only once a page arrives, so it is cleared only in that case.
  if (started) ogg_stream_clear(&input);
  ogg_stream_clear(&output);
  ogg_sync_clear(&sync);
  flactest::WriteFileBytes(out, written);
  return started && !written.empty();
}

OgginfoResult Ogginfo(const std::string& path) {
  OgginfoResult r;
  // Without the tool on the system, ran stays false and callers skip the check.
  if (!flactest::HaveTool("ogginfo")) return r;
  r.ran = true;
  const int status = flactest::RunTool({"ogginfo", path}, &r.output);
  // Both spellings of the warning label count, as does ERROR in capitals.
  r.clean = status == 0 && r.output.find("WARNING") == std::string::npos &&
            r.output.find("Warning") == std::string::npos && r.output.find("ERROR") == std::string::npos;
  return r;
}

std::vector<uint8_t> SinePcm16(unsigned channels, uint32_t rate, size_t frames,
                               const std::vector<double>& amplitudes, double hz) {
  // Two bytes per sample: 3 channels by 100 frames give 600 bytes.
  std::vector<uint8_t> pcm(frames * channels * 2);
  auto* s = reinterpret_cast<int16_t*>(pcm.data());
  for (size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      const double freq = hz * (c + 1);
      // Channels beyond the amplitudes given stay silent.
      const double a = c < amplitudes.size() ? amplitudes[c] : 0.0;
      // Sample f of channel c is a·sin(2π·(c+1)·hz·f/rate), rounded; at hz = 220, channel 1 runs
      // at 440 Hz.
      s[f * channels + c] = static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * freq * static_cast<double>(f) / rate)));
    }
  }
  return pcm;
}

double ChannelRms(const std::vector<uint8_t>& pcm, unsigned channels, unsigned channel) {
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  // Bytes that do not fill a whole frame are ignored, and an empty buffer returns 0 instead of
  // dividing by zero.
  const size_t frames = pcm.size() / 2 / channels;
  double sum = 0;
  for (size_t f = 0; f < frames; ++f) {
    const double v = s[f * channels + channel];
    sum += v * v;
  }
  // For a sine of amplitude 9000, the result is near 9000/√2, about 6364.
  return frames ? std::sqrt(sum / static_cast<double>(frames)) : 0.0;
}

}  // namespace velmo::oggtest
