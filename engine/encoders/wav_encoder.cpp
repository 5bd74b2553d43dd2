#include "engine/encoders/wav_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "engine/decoders/riff_chunk.h"

namespace velmo::engine {
namespace {

constexpr uint32_t kFormTypeBytes = 4;  // "WAVE"
constexpr uint64_t kRiffSizeOffset = 4;
constexpr char kDiskFailureLine[] = "<conversion engine failed to write data to disk>";

uint64_t Padded(uint64_t size) { return size + (size & 1u); }

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  riff::StoreLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

CWAVEncoder::~CWAVEncoder() { Close(); }

uint64_t CWAVEncoder::RiffSizeFor(uint64_t dataBytes) const {
  return kFormTypeBytes + riff::kChunkHeaderBytes + Padded(fmtBytes_) +
         riff::kChunkHeaderBytes + Padded(dataBytes);
}

int CWAVEncoder::DoOpen(const char* path) {
  fmtBytes_ = 0;
  dataSizeOffset_ = 0;
  dataBytes_ = 0;
  headerTried_ = false;
  headerWritten_ = false;
  const int prepared = PrepareTarget(path);
  if (prepared != 0) return prepared;
  try {
    path_ = path;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return file_.Create(path_) ? 0 : -1;
}

int CWAVEncoder::DoSetFormat(const PcmFormat* format, uint32_t /*quality*/) {
  if (format == nullptr || !file_.IsOpen() || headerTried_) return -1;
  headerTried_ = true;
  // PCM records are written as 18 bytes with extra size 0; other records keep their extra
  // bytes, without which they cannot be decoded. PCM of more than two channels or more than
  // 16 bits is written as WAVE_FORMAT_EXTENSIBLE with the usual speaker layout: players and
  // encoders refuse or mislay such PCM in a plain record.
  PcmFormat head = *format;
  const bool extensible = head.formatTag == kWaveFormatPcm &&
                          (head.channels > 2 || head.bitsPerSample > 16);
  if (head.formatTag == kWaveFormatPcm) head.extraSize = 0;
  if (extensible) {
    head.formatTag = riff::kWaveFormatExtensible;
    head.extraSize = riff::kExtensibleExtraBytes;
  }
  fmtBytes_ = static_cast<uint32_t>(sizeof(PcmFormat)) + head.extraSize;
  try {
    // The sizes written now describe an empty stream; DoClose fills in the real ones. The
    // header goes to the file with the first samples, so every write stays aligned.
    std::vector<uint8_t> header;
    header.reserve(64 + fmtBytes_);
    AppendLe32(header, riff::kRiffId);
    AppendLe32(header, static_cast<uint32_t>(RiffSizeFor(0)));
    AppendLe32(header, riff::kWaveId);
    AppendLe32(header, riff::kFmtId);
    AppendLe32(header, fmtBytes_);
    const auto* headBytes = reinterpret_cast<const uint8_t*>(&head);
    header.insert(header.end(), headBytes, headBytes + sizeof head);
    if (extensible) {
      header.push_back(static_cast<uint8_t>(head.bitsPerSample));  // valid bits per sample
      header.push_back(static_cast<uint8_t>(head.bitsPerSample >> 8));
      AppendLe32(header, riff::StandardChannelMask(head.channels));
      header.insert(header.end(), riff::kSubFormatPcm.begin(), riff::kSubFormatPcm.end());
    } else {
      const auto* extra = reinterpret_cast<const uint8_t*>(format) + sizeof(PcmFormat);
      header.insert(header.end(), extra, extra + head.extraSize);
    }
    if (fmtBytes_ & 1u) header.push_back(0);
    AppendLe32(header, riff::kDataId);
    dataSizeOffset_ = header.size();
    AppendLe32(header, 0);
    if (!file_.Append(header.data(), header.size())) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  headerWritten_ = true;
  return 0;
}

int CWAVEncoder::DoSetTagData(const tags::TagRecord* /*tags*/) { return -1; }

int32_t CWAVEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (!headerWritten_) return -1;
  if (bytes == 0) return 0;
  if (buffer == nullptr) return -1;
  if (RiffSizeFor(dataBytes_ + bytes) > riffSizeLimit_) {
    ConversionReport::AddLocal(path_ + ": a WAV file cannot hold more than 4 GiB of audio.");
    return -1;
  }
  if (!file_.Append(buffer, bytes)) return -1;
  dataBytes_ += bytes;
  return static_cast<int32_t>(
      std::min<uint64_t>(bytes, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

int CWAVEncoder::DoClose() {
  if (!headerTried_) {
    // Never configured: the file holds nothing usable, and the job has said why.
    file_.Close();
    return -1;
  }
  bool ok = headerWritten_;
  if (ok && (dataBytes_ & 1u)) {
    const uint8_t pad = 0;
    ok = file_.Append(&pad, 1);
  }
  if (ok) ok = file_.Flush();
  if (ok) {
    uint8_t size[4];
    riff::StoreLe32(size, static_cast<uint32_t>(dataBytes_));
    ok = file_.PatchAt(dataSizeOffset_, size, sizeof size);
    riff::StoreLe32(size, static_cast<uint32_t>(RiffSizeFor(dataBytes_)));
    ok = ok && file_.PatchAt(kRiffSizeOffset, size, sizeof size);
  }
  if (!file_.Close()) ok = false;
  if (!ok) {
    ConversionReport::AddLocal(kDiskFailureLine);
    return -1;
  }
  return 0;
}

VELMO_REGISTER_ENCODER(kFormatWav, CWAVEncoder)

}  // namespace velmo::engine
