/*
 * Drives the Monkey's Audio compressor through one target file. DoOpen loads the library's entry
 * points and creates a compressor, DoSetFormat starts it on the stored path at a level taken from
 * the quality value, DoWrite feeds PCM bytes, and DoClose finishes the file, destroys the
 * compressor, then tags the finished file by path. Release drops the compressor, the entry points
 * and the library together and runs on every failure, so a later open starts from nothing.
 * started_ gates writing and finishing; failed_ marks a failed AddData, so DoClose adds a
 * disk-write report only for failures it sees itself.
 */
#include "engine/encoders/ape_encoder.h"

#include "common/format_code.h"
#include "engine/core/codec_result.h"
#include "engine/core/engine_state.h"
#include "engine/core/reconvert.h"
#include "engine/encoders/quality_value.h"

namespace velmo::engine {

CAPEEncoder::~CAPEEncoder() {
  Close();
  Release();
}

int CAPEEncoder::CompressionLevel(uint32_t quality) {
  // Presets low, normal, high: fast, high, extra high. A custom value is the level itself.
  constexpr int kPresetLevels[] = {kMacLevelFast, kMacLevelHigh, kMacLevelExtraHigh};
  const QualityValue q = QualityValue::FromEncoderNumber(quality);
  // A preset indexes the table by its code, so quality 1 gives kMacLevelHigh.
  if (q.IsPreset()) return kPresetLevels[q.PresetCode()];
  return static_cast<int>(q.CustomValue());
}

void CAPEEncoder::Release() {
  // After a failed load the destroy entry may be unbound, so the compressor is destroyed only when
  // both exist.
  if (compressor_ != nullptr && api_.destroy != nullptr) api_.destroy(compressor_);
  compressor_ = nullptr;
  api_ = {};
  library_.Unload();
  started_ = false;
}

int CAPEEncoder::DoOpen(const char* path) {
  Release();
  failed_ = false;
  tags_ = nullptr;
  if (path == nullptr) return kCodecFailed;
  // The target's folders are created when the format is set.
  if (ConfirmReconvert(path)) return kCodecSkipped;
  int error = 0;
  // A missing symbol or a null compressor from create ends in Release, which unloads the library
  // again.
  if (!library_.Load({platform::RequiredSymbol("c_APECompress_Create", api_.create),
                      platform::RequiredSymbol("c_APECompress_Destroy", api_.destroy),
                      platform::RequiredSymbol("c_APECompress_Start", api_.start),
                      platform::RequiredSymbol("c_APECompress_AddData", api_.addData),
                      platform::RequiredSymbol("c_APECompress_Finish", api_.finish),
                      platform::RequiredSymbol("TagFileSimple", api_.tagFile)}) ||
      (compressor_ = api_.create(&error)) == nullptr) {
    Release();
    return kCodecFailed;
  }
  path_ = path;
  return kCodecOk;
}

int CAPEEncoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (compressor_ == nullptr || format == nullptr || started_) return kCodecFailed;
  const int level = CompressionLevel(quality);
  CreateTargetFolders(path_);
  MacWaveFormat record{format->formatTag, format->channels,   format->samplesPerSec, format->avgBytesPerSec,
                       format->blockAlign, format->bitsPerSample, 0};
  // On failure Release clears started_ state, so a later DoClose reports that no target was
  // completed.
  if (api_.start(compressor_, path_.c_str(), &record, -1, level, nullptr, -1) != 0) {
    Release();
    return kCodecFailed;
  }
  started_ = true;
  return kCodecOk;
}

int CAPEEncoder::DoSetTagData(const tags::TagRecord* tags) {
  tags_ = tags;
  return tags != nullptr ? kCodecOk : kCodecFailed;
}

int32_t CAPEEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  // A null buffer is accepted only for the final call with 0 bytes.
  if (!started_ || (buffer == nullptr && bytes != 0)) return kWriteFailed;
  if (bytes == 0) return 0;
  if (api_.addData(compressor_, static_cast<const unsigned char*>(buffer), bytes) != 0) {
    failed_ = true;
    return kWriteFailed;
  }
  // The mask keeps the result non-negative, so a count of 2^31 or more is never read as -1.
  return static_cast<int32_t>(bytes & 0x7FFFFFFF);
}

int CAPEEncoder::DoClose() {
  if (!started_) {
    Release();
    return kCodecFailed;  // never started: no complete target exists
  }
  // The compressor is destroyed here and nulled, so the destroy in Release is skipped.
  bool complete = api_.finish(compressor_, nullptr, 0, 0) == 0 && !failed_;
  api_.destroy(compressor_);
  compressor_ = nullptr;
  // Tagging runs only on a finished file; without a tag record the file stays untagged, and a
  // tagging failure fails the close.
  if (complete && tags_ != nullptr) {
    complete = api_.tagFile(path_.c_str(), tags_->artist.c_str(), tags_->album.c_str(),
                            tags_->title.c_str(), tags_->comment.c_str(), tags_->genre.c_str(),
                            tags_->year.c_str(), tags_->track.c_str(), 0, 0) == 0;
  }
  Release();
  if (!complete && !failed_) ConversionReport::AddLocal(kDiskWriteFailed);
  return complete ? kCodecOk : kCodecFailed;
}

VELMO_REGISTER_ENCODER(kFormatApe, CAPEEncoder)

}  // namespace velmo::engine
