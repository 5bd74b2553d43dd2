/*
 * Helpers that drive the registered codecs in the order a conversion uses. EncodePcm opens the
 * encoder, sets the format, attaches optional tags, writes the data in blocks, sends one empty
 * write and closes. ReadAll reads a decoder until it returns a count of zero or less.
 * FormatsWithBothCodecs checks every format in the format table, and NonLatinTenTags fills all ten
 * tag fields.
 */
#include "tests/common/codec_pump.h"

#include <algorithm>

#include "common/format_table.h"
#include "engine/encoders/encoder.h"

namespace velmo::testsupport {

int EncodePcm(uint32_t formatCode, const std::string& path, const engine::PcmFormat& format,
              uint32_t quality, const std::vector<uint8_t>& pcm, const tags::TagRecord* tags,
              size_t chunk) {
  auto enc = engine::CreateEncoder(formatCode);
  if (!enc) return -100;
  if (enc->Open(path.c_str()) != 0) return -101;
  if (enc->DoSetFormat(&format, quality) != 0) return -102;
  // SetTagData gets the address of this local copy, which stays alive until Close returns below;
  // with null tags it is not called at all.
  tags::TagRecord copy;
  if (tags != nullptr) {
    copy = *tags;
    enc->SetTagData(&copy);
  }
  // For 150000 bytes in chunks of 65536 the writes are 65536, 65536 and 18928 bytes; an empty pcm
  // makes no data write, only the final empty one.
  for (size_t off = 0; off < pcm.size(); off += chunk) {
    const size_t n = std::min(chunk, pcm.size() - off);
    if (enc->DoWrite(pcm.data() + off, static_cast<uint32_t>(n)) < 0) return -103;
  }
  if (enc->DoWrite(nullptr, 0) < 0) return -104;
  return enc->Close();
}

DecodeResult ReadAll(engine::CDecoder& decoder, uint32_t capacity) {
  DecodeResult r;
  std::vector<uint8_t> buf(capacity);
  int32_t last = -1;
  for (;;) {
    const int32_t n = decoder.DoRead(buf.data(), capacity);
    // Progress is read after every call, including the final one, so a drop on the last read still
    // clears progressMonotonic.
    const int32_t p = decoder.Progress();
    if (p < last) r.progressMonotonic = false;
    last = p;
    r.lastProgress = p;
    r.lastRead = n;
    if (n <= 0) break;
    r.pcm.insert(r.pcm.end(), buf.begin(), buf.begin() + n);
  }
  return r;
}

std::vector<uint32_t> FormatsWithBothCodecs() {
  std::vector<uint32_t> formats;
  for (const FormatFacts& format : kFormats) {
    if (engine::CreateDecoder(format.code) && engine::CreateEncoder(format.code)) {
      formats.push_back(format.code);
    }
  }
  return formats;
}

tags::TagRecord NonLatinTenTags() {
  tags::TagRecord t;
  t.title = "Ποτάμι 川 ρεύμα";
  t.artist = "Дмитрий Шостакович";
  t.comment = "מילים; 評論 — a line";
  t.copyright = "© 2026 Tarnwick";
  t.album = "Ζωή 🎵";
  t.track = "7/12";
  t.genre = "Klassik";
  t.year = "1957";
  t.url = "https://example.org/ü";
  t.encoder = "Velmora 自 test";
  return t;
}

}  // namespace velmo::testsupport
