// Minimal versions of the engine's contract wrappers, factories, target preparation and
// report, so the FLAC classes can be tested without the rest of the engine.
#include <map>
#include <mutex>

#include "engine/core/engine_state.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {
// The registry lives in a function-local static, so it is built on the first call, whichever
// file's static initialisation registers a maker first; RegisterDecoder and CreateDecoder both
// reach it only through this function.
std::map<uint32_t, DecoderMaker>& Decoders() {
  static std::map<uint32_t, DecoderMaker> m;
  return m;
}
std::map<uint32_t, EncoderMaker>& Encoders() {
  static std::map<uint32_t, EncoderMaker> m;
  return m;
}
}  // namespace

// Opening an open decoder closes it first, so a reopen starts afresh. A DoOpen result of -1 adds
// one "Error opening <path>" report line and leaves the decoder closed; any other result marks it
// open. Progress returns to 0 either way.
int CDecoder::Open(const char* path) {
  if (open_) Close();
  const int r = DoOpen(path);
  if (r == -1) {
    ConversionReport::AddLocal(std::string("Error opening ") + (path ? path : ""));
  } else {
    open_ = true;
  }
  progress_ = 0;
  return r;
}

// A closed decoder gives -1 without calling DoClose; otherwise the open flag and progress are
// cleared even when DoClose fails.
int CDecoder::Close() {
  if (!open_) return -1;
  const int r = DoClose();
  open_ = false;
  progress_ = 0;
  return r;
}

// Registering a code twice keeps only the later maker.
bool RegisterDecoder(uint32_t code, DecoderMaker maker) {
  Decoders()[code] = maker;
  return true;
}

// An unknown code gives nullptr; a known code builds a new, unopened decoder.
std::unique_ptr<CDecoder> CreateDecoder(uint32_t code) {
  auto it = Decoders().find(code);
  return it == Decoders().end() ? nullptr : it->second();
}

// A DoOpen result of -2 means the target is skipped: it is reported as "Skipped <path>" and the
// encoder stays closed.
int CEncoder::Open(const char* path) {
  if (open_) Close();
  const int r = DoOpen(path);
  if (r == -1) {
    ConversionReport::AddLocal(std::string("Error opening ") + (path ? path : ""));
  } else if (r == -2) {
    ConversionReport::AddLocal(std::string("Skipped ") + (path ? path : ""));
  } else {
    open_ = true;
  }
  return r;
}

// The default encoder name is filled in only when the field is empty, so a caller's own name
// survives.
int CEncoder::SetTagData(tags::TagRecord* tags) {
  if (tags == nullptr || !open_) return -1;
  if (tags->encoder.empty()) tags->encoder = "Velmora Audio Converter 3.12";
  return DoSetTagData(tags);
}

// Unlike the decoder, closing a closed encoder returns 0.
int CEncoder::Close() {
  if (!open_) return 0;
  const int r = DoClose();
  open_ = false;
  return r;
}

bool RegisterEncoder(uint32_t code, EncoderMaker maker) {
  Encoders()[code] = maker;
  return true;
}

std::unique_ptr<CEncoder> CreateEncoder(uint32_t code) {
  auto it = Encoders().find(code);
  return it == Encoders().end() ? nullptr : it->second();
}

int PrepareTarget(const char*) { return 0; }

// Every report function takes the same mutex, so lines added from several threads never
// interleave; Lines hands back a copy.
void ConversionReport::Add(std::u16string line) {
  std::lock_guard<std::mutex> lock(Mutex());
  Storage().push_back(std::move(line));
}
void ConversionReport::AddLocal(std::string_view line) { Add(text::Utf8ToUtf16Lossy(line)); }
std::vector<std::u16string> ConversionReport::Lines() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Storage();
}
size_t ConversionReport::Count() { return Lines().size(); }
void ConversionReport::Clear() {
  std::lock_guard<std::mutex> lock(Mutex());
  Storage().clear();
}
std::mutex& ConversionReport::Mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::u16string>& ConversionReport::Storage() {
  static std::vector<std::u16string> s;
  return s;
}

}  // namespace velmo::engine
