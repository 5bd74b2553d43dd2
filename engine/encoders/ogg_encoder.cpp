#include "engine/encoders/ogg_encoder.h"

#include <array>

#include "common/format_code.h"
#include "common/version.h"
#include "engine/core/codec_result.h"
#include "engine/encoders/quality_value.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

struct CommentField {
  std::string tags::TagRecord::*field;
  const char16_t* name;
};

// The comments written, in this order; "encoder" is always written.
constexpr std::array<CommentField, 10> kCommentFields{{
    {&tags::TagRecord::title, u"title"},
    {&tags::TagRecord::artist, u"artist"},
    {&tags::TagRecord::album, u"album"},
    {&tags::TagRecord::genre, u"genre"},
    {&tags::TagRecord::year, u"date"},
    {&tags::TagRecord::track, u"tracknumber"},
    {&tags::TagRecord::comment, u"comment"},
    {&tags::TagRecord::copyright, u"copyright"},
    {&tags::TagRecord::url, u"location"},
    {&tags::TagRecord::encoder, u"encoder"},
}};

}  // namespace

COGGEncoder::~COGGEncoder() {
  Close();
  writer_.Release();
}

float COGGEncoder::PresetQuality(uint32_t presetCode) {
  // Quality-based (variable bit rate) encodings, one per preset.
  switch (presetCode) {
    case kQualityLow: return 0.0f;
    case kQualityNormal: return 0.5f;
    default: return 0.8f;
  }
}

int COGGEncoder::DoOpen(const char* path) {
  writer_.Release();
  if (path == nullptr) return kCodecFailed;
  // The already-converted question removes an existing target the user chose to reconvert.
  if (PrepareTarget(path) == kCodecSkipped) return kCodecSkipped;
  // The Ogg component takes the name as UTF-16 with undecodable bytes as lone units.
  const std::u16string widePath = text::PathFromLocal(path);
  if (!writer_.Create(ogg::CLSID_OggWriter, ogg::IID_IOggWriter)) return kCodecFailed;
  if (writer_->Open(widePath.c_str()) != com::S_OK) {
    writer_.Release();
    return kCodecFailed;
  }
  return kCodecOk;
}

int COGGEncoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (!writer_ || format == nullptr) return kCodecFailed;
  // A preset is a quality; a custom value is a managed bit rate in kbit/s.
  const QualityValue q = QualityValue::FromEncoderNumber(quality);
  const com::HRESULT hr = q.IsPreset() ? writer_->SetFormatVbr(format, PresetQuality(q.PresetCode()))
                                       : writer_->SetFormatCbr(format, q.CustomValue());
  return hr == com::S_OK ? kCodecOk : kCodecFailed;
}

int COGGEncoder::DoSetTagData(const tags::TagRecord* tags) {
  if (!writer_ || tags == nullptr) return kCodecFailed;
  for (const CommentField& f : kCommentFields) {
    const std::string& value = tags->*f.field;
    if (f.field == &tags::TagRecord::encoder) {
      const std::string encoder = value.empty() ? std::string(kVersionLiteral) : value;
      writer_->SetAttribute(f.name, text::Utf8ToUtf16Lossy(encoder).c_str());
    } else if (!value.empty()) {
      writer_->SetAttribute(f.name, text::Utf8ToUtf16Lossy(value).c_str());
    }
  }
  return kCodecOk;
}

int32_t COGGEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (!writer_) return kWriteFailed;
  if (writer_->Write(buffer, bytes, 0) != com::S_OK) return kWriteFailed;
  return static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
}

int COGGEncoder::DoClose() {
  const bool finished = writer_ && writer_->Close() == com::S_OK;
  writer_.Release();
  return finished ? kCodecOk : kCodecFailed;
}

VELMO_REGISTER_ENCODER(kFormatOgg, COGGEncoder)

}  // namespace velmo::engine
