/*
 * Reads Ogg Vorbis through the IOggReader component held in reader_: it is created and opened on a
 * path, asked for format and duration, queried for Vorbis comments that fill a tag record, and
 * read for PCM while its progress is forwarded. While reader_ is empty, format, tag and read calls
 * fail; closing releases it.
 */
#include "engine/decoders/ogg_decoder.h"

#include <array>
#include <climits>
#include <string_view>

#include "common/format_code.h"
#include "common/version.h"
#include "engine/core/codec_result.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

// Pairs a comment name with the TagRecord string it fills, through a pointer to member.
struct CommentField {
  const char16_t* name;
  std::string tags::TagRecord::*field;
};

// The comments asked for, in this order.
constexpr std::array<CommentField, 10> kCommentFields{{
    {u"title", &tags::TagRecord::title},
    {u"artist", &tags::TagRecord::artist},
    {u"comment", &tags::TagRecord::comment},
    {u"copyright", &tags::TagRecord::copyright},
    {u"album", &tags::TagRecord::album},
    {u"tracknumber", &tags::TagRecord::track},
    {u"genre", &tags::TagRecord::genre},
    {u"date", &tags::TagRecord::year},
    {u"location", &tags::TagRecord::url},
    {u"encoder", &tags::TagRecord::encoder},
}};

}  // namespace

COGGDecoder::~COGGDecoder() {
  Close();
  reader_.Release();
}

bool COGGDecoder::DoEndedShort() const { return endedShort_; }

int COGGDecoder::DoOpen(const char* path) {
  // Any earlier reader is dropped so a second open starts fresh.
  reader_.Release();
  endedShort_ = false;
  if (path == nullptr) return kCodecFailed;
  // The Ogg component takes the name as UTF-16 with undecodable bytes as lone units.
  const std::u16string widePath = text::PathFromLocal(path);
  if (!reader_.Create(ogg::CLSID_OggReader, ogg::IID_IOggReader)) return kCodecFailed;
  if (reader_->Open(widePath.c_str()) != com::S_OK) {
    reader_.Release();
    return kCodecFailed;
  }
  return kCodecOk;
}

const PcmFormat* COGGDecoder::DoGetFormat() {
  if (!reader_) return nullptr;
  if (reader_->GetFormat(&format_, 0) != com::S_OK) return nullptr;
  reader_->GetDuration(&duration_);
  return &format_;
}

tags::TagRecord* COGGDecoder::DoGetTagData() {
  if (!reader_) return nullptr;
  // A new record each call; assigning tags_ frees the one an earlier call returned.
  auto record = std::make_unique<tags::TagRecord>();
  for (const CommentField& f : kCommentFields) {
    const com::WCHAR* value = nullptr;
    // A missing comment or a null value leaves the field empty.
    if (com::SUCCEEDED(reader_->GetAttribute(f.name, &value)) && value != nullptr) {
      record.get()->*f.field = text::Utf16ToUtf8Lossy(value);
    }
  }
  // No encoder comment: the program's own version text is put in its place.
  if (record->encoder.empty()) record->encoder = kVersionLiteral;
  tags_ = std::move(record);
  return tags_.get();
}

int32_t COGGDecoder::DoRead(void* buffer, uint32_t capacity) {
  if (!reader_) return kReadFailed;
  uint32_t delivered = 0;
  // Capacity is capped at INT32_MAX so the delivered count can fit the int32 result.
  const com::HRESULT hr = reader_->Read(buffer, capacity > INT32_MAX ? INT32_MAX : capacity, &delivered);
  int32_t progress = 0;
  // Progress is forwarded after every read, whether or not data came.
  if (reader_->GetProgress(&progress) == com::S_OK) SetProgress(progress);
  // With data delivered, the count is returned even if hr reports a failure; zero bytes and a
  // success code mean the end.
  if (delivered == 0) {
    // A file cut short: everything it held was read; the job tells the user and keeps it.
    if (hr == ogg::OGG_S_ENDEDSHORT) endedShort_ = true;
    if (com::FAILED(hr)) return kReadFailed;
  }
  return static_cast<int32_t>(delivered);
}

int COGGDecoder::DoClose() {
  if (reader_) reader_->Close();
  reader_.Release();
  return kCodecOk;
}

VELMO_REGISTER_DECODER(kFormatOgg, COGGDecoder)

}  // namespace velmo::engine
