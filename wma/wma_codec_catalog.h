// The codec formats the WMA writer chooses from. In the Windows Media runtime the profile
// manager lists them; here a catalog holds fixed lists, and the one the writer uses lists the
// WMA 9 (format tag 0x161) formats that FFmpeg's wmav2 encoder produces: constant-bit-rate
// formats at the bit rates the encoder reaches, and quality-based formats, each quality level
// (kept in the lowest byte of the average bytes per second) standing for one such bit rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wma/wma_media_format.h"

namespace velmo::wma {

class CodecCatalog {
 public:
  virtual ~CodecCatalog() = default;
  virtual uint32_t CodecCount() const = 0;
  // Which kind of format `codec` lists from now on: quality-based ones when enabled, else
  // constant-bit-rate ones.
  virtual void SetVbrEnabled(uint32_t codec, bool enabled) = 0;
  virtual uint32_t FormatCount(uint32_t codec) const = 0;
  // Format `index` of `codec` in its current kind; null when out of range.
  virtual const MediaFormat* Format(uint32_t codec, uint32_t index) const = 0;
};

// The formats of one codec, both kinds.
struct CodecFormats {
  std::vector<MediaFormat> cbr;
  std::vector<MediaFormat> vbr;
};

// A catalog over lists the caller keeps alive. Every codec starts listing constant-bit-rate
// formats.
class ListCatalog final : public CodecCatalog {
 public:
  explicit ListCatalog(std::span<const CodecFormats> codecs);
  uint32_t CodecCount() const override;
  void SetVbrEnabled(uint32_t codec, bool enabled) override;
  uint32_t FormatCount(uint32_t codec) const override;
  const MediaFormat* Format(uint32_t codec, uint32_t index) const override;

 private:
  const std::vector<MediaFormat>* Listed(uint32_t codec) const;
  std::span<const CodecFormats> codecs_;
  std::vector<bool> vbr_;
};

// The encoder's formats (built once, read-only afterwards).
std::span<const CodecFormats> WmaEncoderFormats();

// The encoder's frame length in samples at a sample rate.
uint32_t WmaFrameLength(uint32_t sampleRate);

// The bit rate the encoder actually produces when asked for `bitrate` at `sampleRate`: whole
// bytes per frame.
uint32_t WmaReachedBitrate(uint32_t bitrate, uint32_t sampleRate);

// The bit rate to encode a format of the encoder's list at: a constant-bit-rate format's own,
// or the one a quality level stands for. nullopt for a format the encoder cannot produce.
std::optional<uint32_t> WmaEncodingBitrate(const MediaFormat& format);

}  // namespace velmo::wma
