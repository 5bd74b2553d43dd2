/*
 * Decodes an Ogg Vorbis file through libvorbisfile into signed 16-bit little-endian PCM in wave
 * channel order, and serves its Vorbis comments by lower-cased name. Open hands a file descriptor
 * to the library through the callbacks below, records the first link's layout, checks the file's
 * tail for a cut-short end and collects the comments. Read then pulls samples and reorders the
 * channels frame by frame. It stops with a status kept in ended_ when a later link changes layout,
 * the stream breaks, or a cut-short file runs out. Close releases the library state and resets
 * every field, so Open may be called again.
 */
#include "codecs/ogg/ogg_reader.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "codecs/ogg/ogg_channel_order.h"
#include "codecs/ogg/ogg_file.h"
#include "codecs/ogg/ogg_tail.h"
#include "platform/file_descriptor.h"
#include "platform/text.h"

namespace velmo::ogg {
namespace {

// libvorbisfile's data source: the descriptor, carried in the pointer itself.
int FdOf(void* source) { return static_cast<int>(reinterpret_cast<intptr_t>(source)); }

// Returns whole items read, as fread does: 10 bytes read as 4-byte items give 2. A zero size
// returns 0 before the division, and a failed or empty read also gives 0.
size_t ReadCallback(void* out, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  const ssize_t n = platform::ReadFull(FdOf(source), out, size * count);
  return n > 0 ? static_cast<size_t>(n) / size : 0;
}

// libvorbisfile wants 0 on success and -1 on failure, not the new offset that lseek returns.
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  return ::lseek(FdOf(source), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

int CloseCallback(void* source) { return ::close(FdOf(source)); }

// Reports the descriptor's current offset, or -1 when lseek fails.
long TellCallback(void* source) { return static_cast<long>(::lseek(FdOf(source), 0, SEEK_CUR)); }

// The order follows ov_callbacks: read, seek, close, tell.
constexpr ov_callbacks kCallbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};

// Only A to Z are shifted by 32 to a to z; every other code unit, non-ASCII letters included,
// stays as it is.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

// Puts the 16-bit samples of `frames` frames from Vorbis channel order into wave order.
void ToWaveOrder(int16_t* samples, size_t frames, unsigned channels) {
  // map[v] is the wave position of Vorbis channel v; an empty map leaves the samples in Vorbis
  // order.
  const auto map = WaveChannelOfVorbisChannel(channels);
  if (map.empty()) return;
  // Each frame is scattered into this scratch copy and then copied back, so no sample is
  // overwritten before it is read.
  int16_t frame[8];
  for (size_t f = 0; f < frames; ++f, samples += channels) {
    for (unsigned v = 0; v < channels; ++v) frame[map[v]] = samples[v];
    std::memcpy(samples, frame, channels * sizeof(int16_t));
  }
}

}  // namespace

OggReader::~OggReader() { Close(); }

HRESULT OggReader::Open(const WCHAR* path) {
  // Discards any file already open, so Open can be called again on the same object.
  Close();
  const auto fsPath = FileSystemPath(path);
  if (!fsPath) return com::E_INVALIDARG;
  const int fd = OpenRegularFile(*fsPath);
  if (fd < 0) return com::E_FAIL;
  // Once opened, the library owns the descriptor; a failed open leaves it to us.
  if (ov_open_callbacks(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), &file_, nullptr, 0,
                        kCallbacks) != 0) {
    ::close(fd);
    return com::E_FAIL;
  }
  // Set before the checks below, so that Close calls ov_clear and the library closes the
  // descriptor.
  open_ = true;
  const vorbis_info* info = ov_info(&file_, -1);
  // GetFormat narrows the rate and channel count, so a zero or out-of-range value is refused here.
  if (info == nullptr || info->channels < 1 || info->rate < 1 || info->rate > INT32_MAX) {
    Close();
    return com::E_FAIL;
  }
  channels_ = static_cast<unsigned>(info->channels);
  rate_ = info->rate;
  // -1 matches no link, so the first Read checks the layout of the link it starts in.
  link_ = -1;
  // Only a seekable file has its tail inspected; a stream that cannot seek is never marked as cut
  // short.
  cutShort_ = ov_seekable(&file_) && !EndsWithFinishedStream(fd);
  // libvorbisfile leaves a seekable chained file positioned past its first link's start:
  // back to the beginning, so no link is left out.
  if (ov_seekable(&file_) && ov_streams(&file_) > 1 && ov_raw_seek(&file_, 0) != 0) {
    Close();
    return com::E_FAIL;
  }
  // -1 for a file that cannot seek: GetDuration then reports 0 and progress stays 0.
  totalFrames_ = ov_seekable(&file_) ? ov_pcm_total(&file_, -1) : -1;
  try {
    CollectComments();
  } catch (const std::bad_alloc&) {
    Close();
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

// Reads the comments of the current link. Entries without '=' or with an empty name are skipped,
// and a value ends at an embedded NUL. The name is lower-cased after UTF-8 decoding, so ARTIST=A
// followed by artist=B yields artist mapped to "A; B".
void OggReader::CollectComments() {
  comments_.clear();
  const vorbis_comment* vc = ov_comment(&file_, -1);
  if (vc == nullptr) return;
  for (int i = 0; i < vc->comments; ++i) {
    if (vc->user_comments[i] == nullptr || vc->comment_lengths[i] < 0) continue;
    const std::string_view entry(vc->user_comments[i], static_cast<size_t>(vc->comment_lengths[i]));
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view value = entry.substr(eq + 1);
    if (const size_t nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
    const std::u16string key = LowerAscii(text::Utf8ToUtf16Lossy(entry.substr(0, eq)));
    const std::u16string text = text::Utf8ToUtf16Lossy(value);
    auto [it, inserted] = comments_.try_emplace(key, text);
    // Repeated fields (several artists) are all kept, in file order.
    if (!inserted) it->second.append(u"; ").append(text);
  }
}

HRESULT OggReader::Unused4() { return com::E_NOTIMPL; }

HRESULT OggReader::GetFormat(engine::PcmFormat* format, uint32_t) {
  if (format == nullptr) return com::E_POINTER;
  if (!open_) return com::E_UNEXPECTED;
  *format = engine::MakePcmFormat(static_cast<uint16_t>(channels_), static_cast<uint32_t>(rate_), 16);
  return com::S_OK;
}

HRESULT OggReader::GetAttribute(const WCHAR* name, const WCHAR** value) {
  if (value == nullptr) return com::E_POINTER;
  *value = nullptr;
  // The output was already set to nullptr, so a null name still leaves it cleared.
  if (name == nullptr) return com::E_POINTER;
  if (!open_) return com::E_UNEXPECTED;
  try {
    // LowerAscii allocates, hence the bad_alloc catch. The pointer handed out points into
    // comments_ and stays valid until Close or the next Open clears the map.
    const auto it = comments_.find(LowerAscii(name));
    if (it == comments_.end()) return com::S_FALSE;
    *value = it->second.c_str();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

HRESULT OggReader::GetDuration(uint32_t* milliseconds) {
  if (milliseconds == nullptr) return com::E_POINTER;
  *milliseconds = 0;
  if (!open_) return com::E_UNEXPECTED;
  if (totalFrames_ > 0) {
    // Example: 441000 frames at 44100 Hz give 10000 ms; longer results are clamped to UINT32_MAX.
    const int64_t ms = totalFrames_ * 1000 / rate_;
    *milliseconds = static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
  }
  return com::S_OK;
}

HRESULT OggReader::Read(void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered == nullptr) return com::E_POINTER;
  *delivered = 0;
  if (!open_) return com::E_UNEXPECTED;
  if (buffer == nullptr && bytes > 0) return com::E_POINTER;
  // A stored end status is returned again by every later call, with nothing delivered.
  if (ended_ != com::S_OK) return ended_;

  auto* out = static_cast<char*>(buffer);
  // Two bytes per 16-bit sample; the loop asks for more only while a whole frame still fits in the
  // buffer.
  const uint32_t frameBytes = channels_ * 2;
  uint32_t done = 0;
  while (bytes - done >= frameBytes) {
    int link = 0;
    // ov_read takes an int length, so requests above INT_MAX are asked for in pieces.
    const int ask = static_cast<int>(std::min<uint32_t>(bytes - done, INT_MAX));
    // The arguments ask for little-endian, 2-byte, signed samples; link receives the index of the
    // link the samples came from.
    const long n = ov_read(&file_, out + done, ask, 0, 2, 1, &link);
    if (n == OV_HOLE) continue;  // a damaged or missing page: decoding resumes after it
    if (n < 0) {
      ended_ = OGG_E_BROKENSTREAM;
      break;
    }
    // A finished end leaves ended_ at S_OK, so a call with nothing left returns S_OK with 0 bytes.
    if (n == 0) {
      if (cutShort_) ended_ = OGG_S_ENDEDSHORT;
      break;
    }
    // ov_info with -1 gives the current link's layout, which is compared with the one GetFormat
    // reported.
    if (link != link_) {
      const vorbis_info* info = ov_info(&file_, -1);
      if (info == nullptr || static_cast<unsigned>(info->channels) != channels_ || info->rate != rate_) {
        // These samples belong to a layout the stream cannot change to: they are not delivered.
        ended_ = OGG_E_LAYOUTCHANGED;
        break;
      }
      link_ = link;
    }
    // The n bytes just decoded are reordered in place before they count as delivered.
    ToWaveOrder(reinterpret_cast<int16_t*>(out + done), static_cast<size_t>(n) / frameBytes, channels_);
    done += static_cast<uint32_t>(n);
  }
  *delivered = done;
  UpdateProgress();
  // Data delivered before an end status returns S_OK; the status itself comes from the next call,
  // through the ended_ check above.
  return done > 0 ? com::S_OK : ended_;
}

void OggReader::UpdateProgress() {
  if (totalFrames_ <= 0) return;
  const int64_t at = ov_pcm_tell(&file_);
  if (at < 0) return;
  // Example: at frame 22050 of 44100 this gives 50; values outside 0 to 100 are clamped.
  progress_ = static_cast<int32_t>(std::clamp<int64_t>(at * 100 / totalFrames_, 0, 100));
}

HRESULT OggReader::Close() {
  if (open_) ov_clear(&file_);  // closes the descriptor too
  // Every field returns to its initial value, so calling Close twice, or before any Open, changes
  // nothing further.
  open_ = false;
  channels_ = 0;
  rate_ = 0;
  totalFrames_ = -1;
  link_ = -1;
  cutShort_ = false;
  ended_ = com::S_OK;
  progress_ = 0;
  comments_.clear();
  return com::S_OK;
}

HRESULT OggReader::GetProgress(int32_t* percent) {
  // Not tied to open_: after Close this reports 0.
  if (percent == nullptr) return com::E_POINTER;
  *percent = progress_;
  return com::S_OK;
}

}  // namespace velmo::ogg
