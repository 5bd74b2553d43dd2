/*
 * Wma9Reader opens a WMA file by path or by descriptor, parses its ASF header for attributes,
 * duration and protection, and hands the raw file to an AsfAudioSource through its own IStream
 * facet. The first Read starts a producer thread that pulls decoded sample buffers from the source
 * and writes them into a pipe. Read returns bytes from that pipe and, once the pipe runs dry, the
 * end status the producer stored. Close undoes all of this in a fixed order (read end first, then
 * join, then release), so the producer never outlives what it uses.
 */
#include "wma/wma_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace velmo::wma {
namespace {

// Headers larger than this are not taken for WMA files (pictures included, real headers stay
// far below it).
constexpr uint64_t kMaxHeaderBytes = 64ull * 1024 * 1024;
// The byte count read just after the header, from which AsfDataObjectSize takes the size the data
// object declares.
constexpr size_t kDataObjectHeaderBytes = 50;

// Text allocated for the caller with CoTaskMemAlloc, zero-terminated; null when out of memory.
WCHAR* TaskText(std::u16string_view text) {
  // One extra unit holds the terminator: "abc" takes 4 WCHARs. The caller owns the result.
  const size_t bytes = (text.size() + 1) * sizeof(WCHAR);
  auto* out = static_cast<WCHAR*>(com::CoTaskMemAlloc(bytes));
  if (out == nullptr) return nullptr;
  // Zeroing the whole block first leaves the terminator in place, since the copy covers only the
  // text.
  std::memset(out, 0, bytes);
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  return out;
}

// Only these names may come back from a numeric value; other numeric attributes make GetAttribute
// fail.
bool IsTrackName(std::u16string_view name) { return name == u"WM/Track" || name == u"WM/TrackNumber"; }

bool IsNumber(AsfValueType t) {
  return t == AsfValueType::kDword || t == AsfValueType::kWord || t == AsfValueType::kQword;
}

// The digits are ASCII, so widening each char is exact: 42 becomes u"42".
std::u16string Decimal(uint64_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Close joins the producer thread before any member it uses is destroyed.
Wma9Reader::~Wma9Reader() { Close(); }

// The IStream facet is the embedded stream_, so it shares this object's reference count; a null
// ppv falls through to the base.
HRESULT Wma9Reader::QueryInterface(com::REFIID riid, void** ppv) {
  if (ppv != nullptr && riid == com::IID_IStream) {
    *ppv = static_cast<com::IStream*>(&stream_);
    AddRef();
    return com::S_OK;
  }
  return Object::QueryInterface(riid, ppv);
}

// An earlier file is closed first, so a failed Open leaves the reader closed. An errno of 0 is
// reported as ENOENT.
HRESULT Wma9Reader::Open(const WCHAR* path) {
  Close();
  if (path == nullptr) return com::E_POINTER;
  const auto local = text::PathToLocal(std::u16string_view(path));
  if (!local || local->empty()) return com::E_INVALIDARG;
  sourceFd_ = platform::OpenRegularFileForReading(*local);
  if (!sourceFd_.IsOpen()) return com::HresultFromErrno(errno != 0 ? errno : ENOENT);
  return OpenSource();
}

HRESULT Wma9Reader::OpenHandle(intptr_t handle) {
  Close();
  // The handle must fit an int. From here on it belongs to the reader, and Close closes it.
  if (handle < 0 || handle > INT32_MAX) return com::E_INVALIDARG;
  sourceFd_ = platform::FileDescriptor(static_cast<int>(handle));
  return OpenSource();
}

HRESULT Wma9Reader::OpenSource() {
  struct stat info {};
  if (::fstat(sourceFd_.Get(), &info) != 0) return com::HresultFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return com::E_INVALIDARG;
  const uint64_t fileBytes = static_cast<uint64_t>(info.st_size);

  // AsfHeaderSize takes the header's full size from these fixed first bytes.
  uint8_t first[30];
  if (platform::ReadFullAt(sourceFd_.Get(), first, sizeof first, 0) != static_cast<ssize_t>(sizeof first)) {
    return com::E_INVALIDARG;
  }
  const auto headerBytes = AsfHeaderSize(first);
  // The declared size is bounded by the file size and kMaxHeaderBytes before anything is allocated
  // for it.
  if (!headerBytes || *headerBytes > fileBytes || *headerBytes > kMaxHeaderBytes) return com::E_INVALIDARG;
  std::vector<uint8_t> bytes(static_cast<size_t>(*headerBytes));
  if (platform::ReadFullAt(sourceFd_.Get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return com::E_INVALIDARG;
  }
  header_ = ParseAsfHeader(bytes);
  if (!header_) return com::E_INVALIDARG;
  // A protected file is refused before any source is created.
  if (header_->isProtected) return WMA_E_PROTECTED;
  duration_ = header_->Duration();

  // A file ending before the end its data object declares has lost its last packets.
  uint8_t data[kDataObjectHeaderBytes];
  const ssize_t got = platform::ReadFullAt(sourceFd_.Get(), data, sizeof data, *headerBytes);
  const auto dataBytes = got == static_cast<ssize_t>(sizeof data) ? AsfDataObjectSize(data) : std::nullopt;
  // The file counts as cut short when no data object can be read, or, for a non-broadcast file,
  // when the declared size runs past the file. For example, with a 5000-byte header in a
  // 100000-byte file, a declared 96000 bytes exceeds the 95000 that remain. Declared sizes below
  // 50 are not compared.
  cutShort_ = !dataBytes || (!header_->broadcast && *dataBytes >= kDataObjectHeaderBytes &&
                             *dataBytes > fileBytes - *headerBytes);

  // The header reads above go by offset, but SourceStream reads from the descriptor's current
  // position, so it must start at 0.
  if (::lseek(sourceFd_.Get(), 0, SEEK_SET) != 0) return com::HresultFromErrno(errno);
  source_ = std::make_unique<AsfAudioSource>();
  const HRESULT hr = source_->Open(&stream_);
  if (com::FAILED(hr)) {
    // Without source_, GetFormat and Read report E_FAIL.
    source_.reset();
    return hr;
  }
  return com::S_OK;
}

// Either output pointer may be null; only the non-null ones are filled.
HRESULT Wma9Reader::GetFormat(engine::PcmFormat* format, uint32_t* bitrate) {
  if (!source_) return com::E_FAIL;
  if (format != nullptr) *format = source_->Format();
  if (bitrate != nullptr) *bitrate = source_->Bitrate();
  return com::S_OK;
}

// *value is nulled before any check, so the caller never sees a stale pointer. A missing name
// gives ASF_E_NOTFOUND, and a non-text value of a name other than a track name gives E_FAIL.
HRESULT Wma9Reader::GetAttribute(const WCHAR* name, WCHAR** value) {
  if (value == nullptr) return com::E_POINTER;
  *value = nullptr;
  if (!header_) return com::E_FAIL;
  if (name == nullptr) return com::E_INVALIDARG;
  const std::u16string_view wanted(name);
  const AsfAttribute* a = header_->Find(wanted);
  if (a == nullptr) return ASF_E_NOTFOUND;
  std::u16string text;
  if (a->type == AsfValueType::kText) {
    text = a->text;
  } else if (IsTrackName(wanted) && IsNumber(a->type)) {
    text = Decimal(a->number);
  } else {
    return com::E_FAIL;
  }
  *value = TaskText(text);
  return *value != nullptr ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT Wma9Reader::GetDuration(uint32_t* milliseconds) {
  if (!header_) return com::E_FAIL;
  // duration_ was taken from the header at open; the producer thread reads it, so it is never
  // written while the file is open.
  if (milliseconds != nullptr) *milliseconds = static_cast<uint32_t>(duration_ / 10000);
  return com::S_OK;
}

HRESULT Wma9Reader::StartProducer() {
  int fds[2];
  // The pipe carries decoded bytes from the producer to Read. Until the producer stores its
  // status, the end of the pipe reads as E_FAIL.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno != 0 ? com::HresultFromErrno(errno) : com::E_FAIL;
  pipeRead_ = platform::FileDescriptor(fds[0]);
  pipeWrite_ = platform::FileDescriptor(fds[1]);
  endStatus_ = com::E_FAIL;
  try {
    producer_ = std::thread(&Wma9Reader::Produce, this);
  } catch (const std::system_error& e) {
    // If the thread cannot start, both ends are closed and producerNotStarted_ stays true, so the
    // next Read tries again.
    pipeRead_.Close();
    pipeWrite_.Close();
    return e.code().value() != 0 ? com::HresultFromErrno(e.code().value()) : com::E_FAIL;
  }
  producerNotStarted_ = false;
  return com::S_OK;
}

HRESULT Wma9Reader::Read(void* buffer, uint32_t size, uint32_t* read) {
  // *read is zeroed before any check so every failure reports 0 bytes.
  if (read != nullptr) *read = 0;
  if (buffer == nullptr || read == nullptr) return com::E_POINTER;
  if (!source_) return com::E_FAIL;
  if (producerNotStarted_) {
    const HRESULT hr = StartProducer();
    if (com::FAILED(hr)) return hr;
  }
  if (!pipeRead_.IsOpen()) return com::E_FAIL;
  // A zero-size request returns before the pipe, so it never blocks and never reads as the end.
  if (size == 0) return com::S_OK;
  const ssize_t got = platform::ReadOnce(pipeRead_.Get(), buffer, size);
  if (got > 0) {
    *read = static_cast<uint32_t>(got);
    return com::S_OK;
  }
  // Zero bytes means the producer closed its write end, so Read returns the status it stored. A
  // read error returns E_FAIL.
  return got == 0 ? endStatus_.load() : com::E_FAIL;
}

void Wma9Reader::Produce() {
  // A write into the pipe after Close closed its read end must fail, not end the process.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

  std::vector<uint8_t> pcm;
  HRESULT status = com::E_FAIL;
  for (;;) {
    uint64_t time = 0;
    const AsfAudioSource::Step step = source_->Next(pcm, time);
    if (step == AsfAudioSource::Step::kEnd) {
      // A file that ends early (or whose data cannot be read on) has lost its end: the decoder
      // refusing the cut last packet is part of that. A whole file the decoder could not
      // decode all of is a read error, not a short file.
      if (cutShort_ || source_->UnreadableData()) {
        status = WMA_S_ENDEDSHORT;
      } else if (source_->RefusedPackets()) {
        status = WMA_E_BROKENSTREAM;
      }
      break;
    }
    if (step == AsfAudioSource::Step::kBroken) {
      status = WMA_E_BROKENSTREAM;
      break;
    }
    // This write fails once Close has closed the read end, and the loop then ends with E_FAIL.
    if (!platform::WriteAll(pipeWrite_.Get(), pcm.data(), pcm.size())) break;
    // With time 30,000,000 of a duration of 120,000,000, progress is 25. Values past the end are
    // held at 100, and a duration of 0 gives 0.
    const uint64_t percent = duration_ != 0 ? time * 100 / duration_ : 0;
    progress_ = static_cast<uint32_t>(percent > 100 ? 100 : percent);
  }
  // The status is in place before the reader can see the end of the pipe.
  endStatus_ = status;
  pipeWrite_.Close();
}

HRESULT Wma9Reader::Close() {
  // Closing the read end makes the producer's next write fail; it ends before anything it uses
  // goes away.
  pipeRead_.Close();
  // Joining happens before source_ and the descriptors are released, because the producer uses
  // them.
  if (producer_.joinable()) producer_.join();
  pipeWrite_.Close();
  source_.reset();
  header_.reset();
  sourceFd_.Close();
  // After a reopen, the next Read starts a new producer.
  producerNotStarted_ = true;
  duration_ = 0;
  cutShort_ = false;
  progress_ = 0;
  endStatus_ = com::E_FAIL;
  return com::S_OK;
}

HRESULT Wma9Reader::GetProgress(uint32_t* percent) {
  if (percent == nullptr) return com::E_POINTER;
  *percent = progress_;
  return com::S_OK;
}

// ---- IStream facet over the source file ------------------------------------------------

HRESULT Wma9Reader::SourceStream::Read(void* buffer, com::ULONG size, com::ULONG* read) {
  // A short or zero count at the end of the file is still S_OK; read may be null.
  if (read != nullptr) *read = 0;
  if (buffer == nullptr) return com::E_POINTER;
  const ssize_t got = platform::ReadOnce(owner_.sourceFd_.Get(), buffer, size);
  if (got < 0) return com::HresultFromErrno(errno);
  if (read != nullptr) *read = static_cast<com::ULONG>(got);
  return com::S_OK;
}

HRESULT Wma9Reader::SourceStream::Seek(int64_t move, uint32_t origin, uint64_t* position) {
  // Each stream origin maps onto its lseek counterpart, and an unknown origin gives E_INVALIDARG.
  int whence = SEEK_SET;
  switch (origin) {
    case com::STREAM_SEEK_SET: whence = SEEK_SET; break;
    case com::STREAM_SEEK_CUR: whence = SEEK_CUR; break;
    case com::STREAM_SEEK_END: whence = SEEK_END; break;
    default: return com::E_INVALIDARG;
  }
  // The whole 64-bit distance: files past 2 GiB seek like any other.
  const off_t at = ::lseek(owner_.sourceFd_.Get(), static_cast<off_t>(move), whence);
  if (at < 0) return com::HresultFromErrno(errno);
  if (position != nullptr) *position = static_cast<uint64_t>(at);
  return com::S_OK;
}

HRESULT Wma9Reader::SourceStream::Stat(com::STATSTG* stat, uint32_t flags) {
  // Only STATFLAG_NONAME is accepted, because no name is ever filled in; only the type and size
  // are set.
  if (stat == nullptr || flags != com::STATFLAG_NONAME) return com::E_INVALIDARG;
  *stat = com::STATSTG{};
  stat->type = com::STGTY_STREAM;
  struct stat info {};
  if (::fstat(owner_.sourceFd_.Get(), &info) != 0) return com::HresultFromErrno(errno);
  stat->size = static_cast<uint64_t>(info.st_size);
  return com::S_OK;
}

// The facet is read-only: every write or transaction method returns E_NOTIMPL.
HRESULT Wma9Reader::SourceStream::Write(const void*, com::ULONG, com::ULONG*) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::SetSize(uint64_t) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::Commit(uint32_t) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::Revert() { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::LockRegion(uint64_t, uint64_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::UnlockRegion(uint64_t, uint64_t, uint32_t) { return com::E_NOTIMPL; }
HRESULT Wma9Reader::SourceStream::Clone(com::IStream**) { return com::E_NOTIMPL; }

}  // namespace velmo::wma
