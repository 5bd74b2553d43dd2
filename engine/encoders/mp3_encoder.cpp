/*
 * Routes the encoder calls to one MP3 backend, chosen on each open from the run's UseGogo flag,
 * and places the tags only after the audio is done. DoClose finishes and drops the backend before
 * the tag writer runs, so the tags are written to a closed file.
 */
#include "engine/encoders/mp3_encoder.h"

#include <new>

#include "common/format_code.h"
#include "engine/core/engine_state.h"
#include "engine/encoders/mp3_gogo_backend.h"
#include "engine/encoders/mp3_lame_backend.h"
#include "engine/tags/mp3_tag_file.h"

namespace velmo::engine {

VELMO_REGISTER_ENCODER(kFormatMp3, CMP3Encoder)

CMP3Encoder::~CMP3Encoder() { Close(); }

int CMP3Encoder::DoOpen(const char* path) {
  backend_.reset();
  tags_ = nullptr;
  const int prepared = PrepareTarget(path);
  if (prepared != 0) return prepared;
  try {
    path_ = path;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (Flags().useGogo) {
    backend_.reset(new (std::nothrow) Mp3GogoBackend);
  } else {
    backend_.reset(new (std::nothrow) Mp3LameBackend);
  }
  // Finish runs even when Open failed, so the backend gives back whatever Open took before it is
  // destroyed.
  if (!backend_ || !backend_->Open(path_)) {
    if (backend_) backend_->Finish();
    backend_.reset();
    return -1;
  }
  return 0;
}

int CMP3Encoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (!backend_ || format == nullptr) return -1;
  return backend_->SetFormat(*format, quality);
}

int CMP3Encoder::DoSetTagData(const tags::TagRecord* tags) {
  // Only the pointer is kept, so the record must stay valid until DoClose.
  tags_ = tags;
  return tags != nullptr ? 0 : -1;
}

int32_t CMP3Encoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (!backend_) return -1;
  return backend_->Write(buffer, bytes);
}

int CMP3Encoder::DoClose() {
  if (!backend_) return -1;
  const bool audioFinished = backend_->Finish();
  backend_.reset();
  bool complete = audioFinished;
  if (tags_ != nullptr) {
    // ID3v1 appended, then (only for finished audio) ID3v2 in front through a new file.
    const bool tagged = tags::WriteMp3FileTags(path_, *tags_, audioFinished);
    // A tag failure is reported only for finished audio; unfinished audio already makes the result
    // -1.
    if (audioFinished && !tagged) {
      ConversionReport::AddLocal("<conversion engine failed to write data to disk>");
      complete = false;
    }
  }
  tags_ = nullptr;
  return complete ? 0 : -1;
}

}  // namespace velmo::engine
