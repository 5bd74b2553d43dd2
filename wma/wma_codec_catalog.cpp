/*
 * Builds the encoder's format lists once and serves them through a catalog, with helpers that map
 * formats back to bit rates. BuildEncoderFormats crosses every sample rate and channel count with
 * the bit-rate steps up to that rate's ceiling for constant-bit-rate formats, and adds stereo
 * quality levels at 44100 and 48000 Hz. ListCatalog keeps one switch per codec that picks which of
 * the two lists is served. WmaEncodingBitrate reverses MakeFormat by reading the quality level
 * back from the lowest byte of the average bytes per second.
 */
#include "wma/wma_codec_catalog.h"

#include <array>

namespace velmo::wma {
namespace {

// Sample rates the encoder's list covers, with the highest constant bit rate (kbit/s) offered
// for mono and stereo there (0: no formats). The lowest is 32 kbit/s: the encoder refuses
// anything under 24 kbit/s, and 32 is the lowest value a user can choose above that.
struct RateRange {
  uint32_t rate;
  uint32_t maxMonoKbps;
  uint32_t maxStereoKbps;
};
constexpr std::array<RateRange, 7> kRates{{
    {8000, 48, 64},
    {11025, 64, 80},
    {16000, 80, 96},
    {22050, 96, 128},
    {32000, 128, 192},
    {44100, 192, 320},
    {48000, 0, 320},
}};

constexpr std::array<uint32_t, 13> kCbrKbps{32, 36, 40, 44, 48, 64, 80, 96, 128, 160, 192, 256, 320};

// Quality levels of the quality-based formats and the bit rate each is encoded at (kbit/s).
// They exist for stereo at 44100 and 48000 Hz.
struct QualityLevel {
  uint8_t quality;
  uint32_t kbps;
};
constexpr std::array<QualityLevel, 6> kQualityLevels{{
    {10, 48}, {25, 64}, {50, 96}, {75, 128}, {90, 192}, {98, 256},
}};
constexpr std::array<uint32_t, 2> kQualityRates{44100, 48000};

constexpr uint16_t kEncodeOptions = 0x0001;

MediaFormat MakeFormat(uint32_t rate, uint16_t channels, uint32_t kbps, std::optional<uint8_t> quality) {
  const uint32_t bitrate = kbps * 1000;
  const uint32_t frame = WmaFrameLength(rate);
  engine::PcmFormat header;
  header.formatTag = kWaveFormatWma2;
  header.channels = channels;
  header.samplesPerSec = rate;
  header.avgBytesPerSec = bitrate / 8;
  // The quality level replaces the lowest byte: 96 kbit/s is 12000 bytes/s (0x2EE0), and quality
  // 50 (0x32) turns it into 0x2E32 = 11826.
  if (quality) header.avgBytesPerSec = (header.avgBytesPerSec & ~0xFFu) | *quality;
  // Whole bytes per encoder frame, rounded down: 128 kbit/s at 44100 Hz gives 128000 * 2048 /
  // 352800 = 743.
  header.blockAlign = static_cast<uint16_t>(uint64_t{bitrate} * frame / (uint64_t{rate} * 8));
  header.bitsPerSample = 16;
  // Extra bytes: samples per block, encode options, super block alignment.
  std::vector<uint8_t> extra{static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 0,
                             static_cast<uint8_t>(kEncodeOptions), static_cast<uint8_t>(kEncodeOptions >> 8),
                             0, 0, 0, 0};
  MediaFormat f;
  f.vbr = quality.has_value();
  f.wave = MakeWaveBlock(header, extra);
  return f;
}

CodecFormats BuildEncoderFormats() {
  CodecFormats codec;
  for (const RateRange& r : kRates) {
    for (uint16_t channels = 1; channels <= 2; ++channels) {
      const uint32_t max = channels == 1 ? r.maxMonoKbps : r.maxStereoKbps;
      for (uint32_t kbps : kCbrKbps) {
        // A ceiling of 0 leaves that pair without formats: 48000 Hz mono gets none, while 8000 Hz
        // mono gets the five steps from 32 to 48.
        if (kbps <= max) codec.cbr.push_back(MakeFormat(r.rate, channels, kbps, std::nullopt));
      }
    }
  }
  for (uint32_t rate : kQualityRates) {
    for (const QualityLevel& q : kQualityLevels) codec.vbr.push_back(MakeFormat(rate, 2, q.kbps, q.quality));
  }
  return codec;
}

}  // namespace

// vbr_ starts all false, so every codec lists its constant-bit-rate formats until SetVbrEnabled is
// called.
ListCatalog::ListCatalog(std::span<const CodecFormats> codecs) : codecs_(codecs), vbr_(codecs.size(), false) {}

uint32_t ListCatalog::CodecCount() const { return static_cast<uint32_t>(codecs_.size()); }

void ListCatalog::SetVbrEnabled(uint32_t codec, bool enabled) {
  if (codec < vbr_.size()) vbr_[codec] = enabled;
}

const std::vector<MediaFormat>* ListCatalog::Listed(uint32_t codec) const {
  if (codec >= codecs_.size()) return nullptr;
  // The range check above also guards vbr_, which has one entry per codec.
  return vbr_[codec] ? &codecs_[codec].vbr : &codecs_[codec].cbr;
}

uint32_t ListCatalog::FormatCount(uint32_t codec) const {
  const auto* list = Listed(codec);
  return list ? static_cast<uint32_t>(list->size()) : 0;
}

const MediaFormat* ListCatalog::Format(uint32_t codec, uint32_t index) const {
  const auto* list = Listed(codec);
  return list && index < list->size() ? &(*list)[index] : nullptr;
}

std::span<const CodecFormats> WmaEncoderFormats() {
  // A function-local static, so the lists are built on the first call and shared by every later
  // one.
  static const std::array<CodecFormats, 1> kCodecs{BuildEncoderFormats()};
  return kCodecs;
}

uint32_t WmaFrameLength(uint32_t sampleRate) {
  if (sampleRate <= 16000) return 512;
  if (sampleRate <= 22050) return 1024;
  return 2048;
}

uint32_t WmaReachedBitrate(uint32_t bitrate, uint32_t sampleRate) {
  if (sampleRate == 0) return 0;
  const uint64_t frame = WmaFrameLength(sampleRate);
  const uint64_t bytesPerFrame = uint64_t{bitrate} * frame / (uint64_t{sampleRate} * 8);
  // The bit rate of whole bytes per frame: asking 128000 at 44100 Hz gives 743 bytes, and 743 * 8
  // * 44100 / 2048 = 127993.
  return static_cast<uint32_t>(bytesPerFrame * 8 * sampleRate / frame);
}

std::optional<uint32_t> WmaEncodingBitrate(const MediaFormat& format) {
  const auto header = format.Header();
  if (!format.isWaveFormat || !header || header->formatTag != kWaveFormatWma2) return std::nullopt;
  // A constant-bit-rate format is taken at its own stated rate, whether or not that rate is in the
  // table.
  if (!format.vbr) return header->avgBytesPerSec * 8;
  if (header->channels != 2) return std::nullopt;
  bool rateListed = false;
  for (uint32_t rate : kQualityRates) rateListed = rateListed || rate == header->samplesPerSec;
  if (!rateListed) return std::nullopt;
  // The low byte set by MakeFormat: 11826 & 0xFF = 50, which maps to 96000.
  const uint8_t quality = static_cast<uint8_t>(header->avgBytesPerSec & 0xFF);
  for (const QualityLevel& q : kQualityLevels) {
    if (q.quality == quality) return q.kbps * 1000;
  }
  return std::nullopt;
}

}  // namespace velmo::wma
