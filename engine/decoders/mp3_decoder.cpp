#include "engine/decoders/mp3_decoder.h"

#include <new>

#include "common/format_code.h"
#include "engine/decoders/mp3_decoder_library.h"
#include "engine/tags/mp3_tag_file.h"

namespace velmo::engine {

VELMO_REGISTER_DECODER(kFormatMp3, CMP3Decoder)

CMP3Decoder::~CMP3Decoder() { Close(); }

int CMP3Decoder::DoOpen(const char* path) {
  reader_.reset();
  file_.Close();
  haveFormat_ = false;
  format_ = PcmFormat{};
  tags_.reset();  // a new file has tags of its own
  const auto functions = BindMp3DecoderLibrary();
  if (!functions) return -1;
  if (!file_.Open(path)) return -1;
  reader_.reset(new (std::nothrow) Mp3FrameReader(*functions, file_));
  Mp3StreamInfo info;
  if (!reader_ || !reader_->Probe(info)) {
    reader_.reset();
    file_.Close();
    return -1;
  }
  format_ = MakePcmFormat(static_cast<uint16_t>(info.channels), static_cast<uint32_t>(info.rate), 16);
  haveFormat_ = true;
  reader_->SetDiscardBytes(format_.blockAlign * kMp3DiscardFrames);
  return 0;
}

const PcmFormat* CMP3Decoder::DoGetFormat() { return haveFormat_ ? &format_ : nullptr; }

tags::TagRecord* CMP3Decoder::DoGetTagData() {
  if (tags_) return tags_.get();  // read once; the record lives as long as the decoder
  if (file_.Fd() < 0) return nullptr;
  auto record = std::unique_ptr<tags::TagRecord>(new (std::nothrow) tags::TagRecord);
  if (!record) return nullptr;
  // Positioned reads: the reader's place in the stream is not moved.
  if (!tags::ReadMp3Tags(file_.Fd(), *record)) return nullptr;
  tags_ = std::move(record);
  return tags_.get();
}

int32_t CMP3Decoder::DoRead(void* buffer, uint32_t capacity) {
  if (!reader_) return -1;
  const int32_t n = reader_->Read(buffer, capacity);
  SetProgress(reader_->Progress());
  return n;
}

bool CMP3Decoder::DoEndedShort() const {
  return reader_ && reader_->DeclaredFrames() != 0 &&
         reader_->DecodedFrames() < reader_->DeclaredFrames();
}

int CMP3Decoder::DoClose() {
  reader_.reset();  // ends the library's work on its state
  file_.Close();
  haveFormat_ = false;
  return 0;
}

}  // namespace velmo::engine
