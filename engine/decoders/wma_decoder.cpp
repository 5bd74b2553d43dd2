#include "engine/decoders/wma_decoder.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "common/format_code.h"
#include "common/version.h"
#include "engine/core/codec_result.h"
#include "platform/locations.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

struct AttributeField {
  const char16_t* name;
  const char* trace;  // the name in the debug log line
  std::string tags::TagRecord::*field;
  const char16_t* fallback;  // asked when `name` is absent, or null
  const char* fallbackTrace;
};

// The attributes asked for, in this order.
constexpr std::array<AttributeField, 10> kAttributes{{
    {u"Title", "title", &tags::TagRecord::title, nullptr, nullptr},
    {u"Author", "author", &tags::TagRecord::artist, u"WM/AlbumArtist", "albumartist"},
    {u"Description", "descr", &tags::TagRecord::comment, nullptr, nullptr},
    {u"Copyright", "copyright", &tags::TagRecord::copyright, nullptr, nullptr},
    {u"WM/AlbumTitle", "albumtitle", &tags::TagRecord::album, nullptr, nullptr},
    {u"WM/TrackNumber", "tracknumber", &tags::TagRecord::track, u"WM/Track", "trackno"},
    {u"WM/Genre", "genre", &tags::TagRecord::genre, nullptr, nullptr},
    {u"WM/Year", "year", &tags::TagRecord::year, nullptr, nullptr},
    {u"WM/PromotionURL", "promo", &tags::TagRecord::url, nullptr, nullptr},
    {u"WM/Encoder", "enc", &tags::TagRecord::encoder, nullptr, nullptr},
}};

void Trace(const char* name, com::HRESULT hr, const void* text) {
  char line[96];
  std::snprintf(line, sizeof line, "mreader.%s hres = %x, wstr = %x\n", name, static_cast<unsigned>(hr),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)));
  platform::AppendDebugLog(line);
}

// "WM/Track" counts from zero: track 6 is stored as 5.
std::string OneBasedTrack(const std::string& zeroBased) {
  unsigned long n = 0;
  const char* end = zeroBased.data() + zeroBased.size();
  const auto [stop, error] = std::from_chars(zeroBased.data(), end, n);
  if (error != std::errc() || stop != end || zeroBased.empty() || n >= ULONG_MAX) return zeroBased;
  return std::to_string(n + 1);
}

}  // namespace

CWMADecoder::~CWMADecoder() {
  Close();
  reader_.Release();
}

bool CWMADecoder::DoEndedShort() const { return endedShort_; }

int CWMADecoder::DoOpen(const char* path) {
  reader_.Release();
  endedShort_ = false;
  if (path == nullptr) return kCodecFailed;
  if (!reader_.Create(wma::CLSID_Wma9Reader, wma::IID_IWma9Reader)) return kCodecFailed;
  const std::u16string widePath = text::PathFromLocal(path);
  if (reader_->Open(widePath.c_str()) != com::S_OK) {
    reader_.Release();
    return kCodecFailed;
  }
  return kCodecOk;
}

const PcmFormat* CWMADecoder::DoGetFormat() {
  if (!reader_) return nullptr;
  if (com::FAILED(reader_->GetFormat(&format_, nullptr))) return nullptr;
  return &format_;
}

tags::TagRecord* CWMADecoder::DoGetTagData() {
  if (!reader_) return nullptr;
  platform::AppendDebugLog("In CWMADecoder::DoGetTagData\n");
  auto record = std::make_unique<tags::TagRecord>();
  // One query: its trace line, and the text (freed here) or nothing.
  const auto ask = [this](const char16_t* name, const char* trace) -> std::optional<std::string> {
    com::WCHAR* text = nullptr;
    const com::HRESULT hr = reader_->GetAttribute(name, &text);
    Trace(trace, hr, text);
    if (text == nullptr) return std::nullopt;
    std::string value = text::Utf16ToUtf8Lossy(text);
    com::CoTaskMemFree(text);
    return value;
  };
  for (const AttributeField& a : kAttributes) {
    auto value = ask(a.name, a.trace);
    if (!value && a.fallback != nullptr) {
      value = ask(a.fallback, a.fallbackTrace);
      if (value && a.field == &tags::TagRecord::track) value = OneBasedTrack(*value);
    }
    if (value) record.get()->*a.field = std::move(*value);
  }
  if (record->encoder.empty()) record->encoder = kVersionLiteral;
  platform::AppendDebugLog("Outta CWMADecoder::DoGetTagData\n");
  tags_ = std::move(record);
  return tags_.get();
}

int32_t CWMADecoder::DoRead(void* buffer, uint32_t capacity) {
  if (!reader_) return kReadFailed;
  uint32_t delivered = 0;
  const com::HRESULT hr = reader_->Read(buffer, capacity > INT32_MAX ? INT32_MAX : capacity, &delivered);
  uint32_t progress = 0;
  if (reader_->GetProgress(&progress) == com::S_OK) SetProgress(static_cast<int32_t>(progress));
  if (delivered == 0) {
    // What the file held is delivered, but not all it declares: the job tells the user and
    // keeps the source.
    if (hr == wma::WMA_S_ENDEDSHORT) endedShort_ = true;
    // E_FAIL with nothing delivered is the end of the data; any other failure (a stream that
    // broke off or that the codec could not decode all of, a decoding thread that could not
    // start) must not pass for a complete file.
    if (com::FAILED(hr) && hr != com::E_FAIL) return kReadFailed;
  }
  return static_cast<int32_t>(delivered);
}

int CWMADecoder::DoClose() {
  if (reader_) reader_->Close();
  reader_.Release();
  return kCodecOk;
}

VELMO_REGISTER_DECODER(kFormatWma, CWMADecoder)

}  // namespace velmo::engine
