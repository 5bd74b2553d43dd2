/*
 * Decodes Monkey's Audio files through entry points bound from the library on each DoOpen, and
 * hands the PCM format, tags and read progress to the CDecoder base. DoOpen first releases any
 * earlier state, then binds all five symbols and creates the decompressor. Release undoes all of
 * this and is shared by DoClose, a failed open and the destructor. Reads hand out whole blocks
 * only, and the block count that DoRead keeps feeds both the progress percentage and DoEndedShort.
 */
#include "engine/decoders/ape_decoder.h"

#include "common/format_code.h"
#include "engine/core/codec_result.h"
#include "engine/tags/ape_tag_reader.h"

namespace velmo::engine {

CAPEDecoder::~CAPEDecoder() {
  Close();
  Release();
}

void CAPEDecoder::Release() {
  // Destroys only when both the handle and destroy exist; everything is then reset, so the next
  // DoOpen starts empty.
  if (decompressor_ != nullptr && api_.destroy != nullptr) api_.destroy(decompressor_);
  decompressor_ = nullptr;
  api_ = {};
  library_.Unload();
}

int CAPEDecoder::DoOpen(const char* path) {
  Release();
  path_.clear();
  if (path == nullptr) return kCodecFailed;
  int error = 0;
  // All five symbols must resolve, and create runs only after Load succeeds, because || stops at
  // the first true operand.
  if (!library_.Load({platform::RequiredSymbol("c_APEDecompress_Create", api_.create),
                      platform::RequiredSymbol("c_APEDecompress_Destroy", api_.destroy),
                      platform::RequiredSymbol("c_APEDecompress_GetData", api_.getData),
                      platform::RequiredSymbol("c_APEDecompress_Seek", api_.seek),
                      platform::RequiredSymbol("c_APEDecompress_GetInfo", api_.getInfo)}) ||
      (decompressor_ = api_.create(path, &error)) == nullptr) {
    Release();
    return kCodecFailed;
  }
  // Read once per open; DoRead refuses to read when this value is 0 or less.
  blockAlign_ = static_cast<int32_t>(api_.getInfo(decompressor_, kMacInfoBlockAlign, 0, 0));
  path_ = path;
  totalBlocks_ = api_.getInfo(decompressor_, kMacInfoTotalBlocks, 0, 0);
  blocksDelivered_ = 0;
  return kCodecOk;
}

const PcmFormat* CAPEDecoder::DoGetFormat() {
  if (decompressor_ == nullptr) return nullptr;
  const auto rate = static_cast<uint32_t>(api_.getInfo(decompressor_, kMacInfoSampleRate, 0, 0));
  const auto channels = static_cast<uint16_t>(api_.getInfo(decompressor_, kMacInfoChannels, 0, 0));
  const auto bits = static_cast<uint16_t>(api_.getInfo(decompressor_, kMacInfoBitsPerSample, 0, 0));
  format_ = MakePcmFormat(channels, rate, bits);
  // Derived from bits and channels rather than taken from MakePcmFormat: 16 bits, 2 channels and
  // 44100 Hz give 4 and 176400.
  format_.blockAlign = static_cast<uint16_t>(bits * channels / 8);
  format_.avgBytesPerSec = format_.blockAlign * rate;
  return &format_;
}

tags::TagRecord* CAPEDecoder::DoGetTagData() {
  if (path_.empty()) return nullptr;
  return tags::ReadApeFileTags(path_, tags_) ? &tags_ : nullptr;
}

int32_t CAPEDecoder::DoRead(void* buffer, uint32_t capacity) {
  if (decompressor_ == nullptr || blockAlign_ <= 0 || buffer == nullptr) return kReadFailed;
  intptr_t delivered = 0;
  // Rounds down to whole blocks: with blockAlign 4, both 1000 and 1003 bytes ask for 250 blocks.
  const uint32_t blocks = capacity / static_cast<uint32_t>(blockAlign_);
  if (api_.getData(decompressor_, static_cast<char*>(buffer), blocks, &delivered) != 0 ||
      delivered < 0)
    return kReadFailed;
  blocksDelivered_ += delivered;
  // A total of 0 or 1 divides by 1, which avoids a division by zero; 500 of 2000 blocks reports
  // 25.
  const double total = totalBlocks_ > 1 ? static_cast<double>(totalBlocks_) : 1.0;
  SetProgress(static_cast<int32_t>(static_cast<double>(blocksDelivered_) * 100.0 / total));
  // The byte count is the blocks delivered times blockAlign_, so it may be less than capacity.
  return static_cast<int32_t>(delivered * blockAlign_);
}

int CAPEDecoder::DoClose() {
  Release();
  return kCodecOk;
}

VELMO_REGISTER_DECODER(kFormatApe, CAPEDecoder)

}  // namespace velmo::engine
