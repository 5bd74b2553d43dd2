#include "engine/decoders/wav_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/format_code.h"
#include "engine/decoders/riff_chunk.h"

namespace velmo::engine {
namespace {

constexpr size_t kRecordBytes = sizeof(PcmFormat);
constexpr uint32_t kMinFmtBytes = 16;

// The record handed out for a "fmt " body (see DoGetFormat), as its bytes.
std::vector<uint8_t> RecordBytes(const std::vector<uint8_t>& fmt) {
  if (riff::IsExtensiblePcm(fmt.data(), fmt.size())) {
    // Integer PCM in an extensible record: the samples are plain PCM of the container width
    // (a smaller valid width only means the low bits are zero).
    PcmFormat pcm;
    pcm.formatTag = kWaveFormatPcm;
    pcm.channels = riff::LoadLe16(fmt.data() + 2);
    pcm.samplesPerSec = riff::LoadLe32(fmt.data() + 4);
    pcm.blockAlign = riff::LoadLe16(fmt.data() + 12);
    pcm.bitsPerSample = riff::LoadLe16(fmt.data() + 14);
    pcm.avgBytesPerSec = static_cast<uint32_t>(uint64_t{pcm.blockAlign} * pcm.samplesPerSec);
    pcm.extraSize = 0;
    std::vector<uint8_t> bytes(kRecordBytes);
    std::memcpy(bytes.data(), &pcm, kRecordBytes);
    return bytes;
  }
  std::vector<uint8_t> bytes(std::max(fmt.size(), kRecordBytes), 0);
  std::copy(fmt.begin(), fmt.end(), bytes.begin());
  const uint16_t tag = riff::LoadLe16(bytes.data());
  // Extra bytes announced by the record, but never more than the chunk really holds.
  uint16_t extra = 0;
  if (tag != kWaveFormatPcm && fmt.size() >= kRecordBytes) {
    extra = static_cast<uint16_t>(
        std::min<size_t>(riff::LoadLe16(bytes.data() + 16), fmt.size() - kRecordBytes));
  }
  bytes[16] = static_cast<uint8_t>(extra);
  bytes[17] = static_cast<uint8_t>(extra >> 8);
  bytes.resize(kRecordBytes + extra);
  return bytes;
}

// A PCM record a target can be written from: channels, rate and sample width present, and a
// block size of exactly one sample per channel. Any other block size would make every reader
// (and the trimming of a cut-off data chunk) step through the samples wrongly.
bool IsUsablePcm(const PcmFormat& f) {
  if (f.channels == 0 || f.samplesPerSec == 0 || f.bitsPerSample == 0) return false;
  const uint32_t bytesPerSample = (uint32_t{f.bitsPerSample} + 7) / 8;
  return f.blockAlign == f.channels * bytesPerSample;
}

}  // namespace

CWAVDecoder::~CWAVDecoder() { Close(); }

void CWAVDecoder::ReleaseAll() {
  file_.Close();
  record_.clear();
  record_.shrink_to_fit();
  recordUsable_ = false;
  dataSize_ = 0;
  delivered_ = 0;
  dataCutShort_ = false;
}

int CWAVDecoder::DoOpen(const char* path) {
  ReleaseAll();
  try {
    if (!file_.Open(path)) return -1;
    const auto layout = riff::ReadWaveLayout(file_);
    if (!layout || !file_.Seek(layout->dataOffset)) {
      ReleaseAll();
      return -1;
    }
    const std::vector<uint8_t> bytes = RecordBytes(layout->fmt);
    record_.resize((bytes.size() + kRecordBytes - 1) / kRecordBytes);
    std::memcpy(record_.data(), bytes.data(), bytes.size());
    recordUsable_ = layout->fmtSize >= kMinFmtBytes &&
                    (record_[0].formatTag != kWaveFormatPcm || IsUsablePcm(record_[0]));
    dataSize_ = layout->dataSize;
    dataCutShort_ = layout->dataCutShort;
    if (recordUsable_ && record_[0].formatTag == kWaveFormatPcm) {
      // PCM is delivered in whole sample frames: a piece of a frame at the end is no sample,
      // and a data chunk without one whole frame holds no audio at all.
      dataSize_ -= dataSize_ % record_[0].blockAlign;
      if (dataSize_ == 0) {
        ReleaseAll();
        return -1;
      }
    }
  } catch (const std::bad_alloc&) {
    ReleaseAll();
    return -1;
  }
  file_.AdviseSequential();
  return 0;
}

const PcmFormat* CWAVDecoder::DoGetFormat() {
  return recordUsable_ && !record_.empty() ? record_.data() : nullptr;
}

tags::TagRecord* CWAVDecoder::DoGetTagData() { return nullptr; }

int32_t CWAVDecoder::DoRead(void* buffer, uint32_t capacity) {
  if (!file_.IsOpen() || buffer == nullptr) return -1;
  const uint64_t left = dataSize_ - delivered_;
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(
      {left, capacity, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())}));
  if (wanted == 0) return 0;
  const int64_t r = file_.Read(buffer, wanted);
  // The file was measured when it was opened: ending earlier means it shrank meanwhile.
  if (r <= 0) return -1;
  delivered_ += static_cast<uint64_t>(r);
  SetProgress(static_cast<int32_t>(delivered_ * 100 / dataSize_));
  return static_cast<int32_t>(r);
}

int CWAVDecoder::DoClose() {
  ReleaseAll();
  return 0;
}

VELMO_REGISTER_DECODER(kFormatWav, CWAVDecoder)

}  // namespace velmo::engine
