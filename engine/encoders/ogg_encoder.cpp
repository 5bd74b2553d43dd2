#include "engine/encoders/ogg_encoder.h"

#include <array>

#include "common/format_code.h"
#include "common/version.h"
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

float COGGEncoder::PresetQuality(uint32_t quality) {
  switch (quality) {
    case 0: return 0.0f;
    case 1: return 0.5f;
    case 2: return 0.8f;
    default: return -1.0f;
  }
}

int COGGEncoder::DoOpen(const char* path) {
  writer_.Release();
  if (path == nullptr) return -1;
  // The already-converted question removes an existing target the user chose to reconvert.
  if (PrepareTarget(path) == -2) return -2;
  const auto widePath = text::Utf8ToUtf16(path);
  if (!widePath) return -1;
  if (!writer_.Create(ogg::CLSID_OggWriter, ogg::IID_IOggWriter)) return -1;
  if (writer_->Open(widePath->c_str()) != com::S_OK) {
    writer_.Release();
    return -1;
  }
  return 0;
}

int COGGEncoder::DoSetFormat(const PcmFormat* format, uint32_t quality) {
  if (!writer_ || format == nullptr) return -1;
  const float preset = PresetQuality(quality);
  const com::HRESULT hr = preset >= 0.0f ? writer_->SetFormatVbr(format, preset)
                                         : writer_->SetFormatCbr(format, quality / 1000);
  return hr == com::S_OK ? 0 : -1;
}

int COGGEncoder::DoSetTagData(const tags::TagRecord* tags) {
  if (!writer_ || tags == nullptr) return -1;
  for (const CommentField& f : kCommentFields) {
    const std::string& value = tags->*f.field;
    if (f.field == &tags::TagRecord::encoder) {
      const std::string encoder = value.empty() ? std::string(kVersionLiteral) : value;
      writer_->SetAttribute(f.name, text::Utf8ToUtf16Lossy(encoder).c_str());
    } else if (!value.empty()) {
      writer_->SetAttribute(f.name, text::Utf8ToUtf16Lossy(value).c_str());
    }
  }
  return 0;
}

int32_t COGGEncoder::DoWrite(const void* buffer, uint32_t bytes) {
  if (!writer_) return -1;
  if (writer_->Write(buffer, bytes, 0) != com::S_OK) return -1;
  return static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
}

int COGGEncoder::DoClose() {
  const bool finished = writer_ && writer_->Close() == com::S_OK;
  writer_.Release();
  return finished ? 0 : -1;
}

VELMO_REGISTER_ENCODER(kFormatOgg, COGGEncoder)

}  // namespace velmo::engine
