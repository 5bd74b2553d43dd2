#include "engine/encoders/mp3_gogo_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "engine/encoders/mp3_encoder_config.h"

namespace velmo::engine {
namespace {

constexpr int kPipeBytes = 262144;

// The library's callback has no context: the pipe of the one running GOGO encoding is kept
// here.
std::atomic<int> gInputFd{-1};

// Fills the whole block the library asks for; a short last block is handed over with its
// byte count, so no silence is added at the end. -1 once the input has ended.
int32_t ReadPipeInput(void* buffer, uint32_t length) {
  const int fd = gInputFd.load();
  if (fd < 0 || buffer == nullptr) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  const ssize_t read = platform::ReadFull(fd, out, length);
  if (read <= 0) return GOGO_INPUT_END;
  const auto got = static_cast<size_t>(read);
  return got < length ? static_cast<int32_t>(got) : GOGO_INPUT_FULL;
}


}  // namespace

Mp3GogoBackend::~Mp3GogoBackend() { Finish(); }

bool Mp3GogoBackend::Open(const std::string& path) {
  // One GOGO encoding at a time in the process; a second file waits here for its turn.
  encoding_ = std::unique_lock(GogoEncodingLock());
  const auto bound = BindGogoLibrary();
  if (!bound) {
    encoding_.unlock();
    return false;
  }
  fn_ = *bound;
  bound_ = true;
  path_ = path;
  fn_.setConfigure(MC_OUTPUTFILE, MC_OUTDEV_FILE, reinterpret_cast<UPARAM>(path_.c_str()));
  return true;
}

int Mp3GogoBackend::SetFormat(const PcmFormat& format, uint32_t quality) {
  if (!bound_ || thread_.joinable() || writeFd_.IsOpen()) return -1;
  const auto kind = Mp3PcmKindOf(format);
  if (!kind) return -1;
  kind_ = *kind;
  const bool isFloat = kind_ == Mp3PcmKind::F32 || kind_ == Mp3PcmKind::F64;
  input_.callback = ReadPipeInput;
  input_.size = MC_INPUTSIZE_UNKNOWN;
  input_.bits = isFloat ? 32 : format.bitsPerSample;
  input_.rate = format.samplesPerSec;
  input_.channels = format.channels;
  for (const GogoSetting& s : BuildGogoSettings(format, quality, &input_))
    fn_.setConfigure(s.item, s.value1, s.value2);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  readFd_ = platform::FileDescriptor(fds[0]);
  writeFd_ = platform::FileDescriptor(fds[1]);
  const int pipeIn = writeFd_.Get();
  fcntl(pipeIn, F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only means more waiting
  fcntl(pipeIn, F_SETFL, fcntl(pipeIn, F_GETFL) | O_NONBLOCK);
  endedFd_ = platform::FileDescriptor(eventfd(0, EFD_CLOEXEC));
  if (!endedFd_.IsOpen() || fn_.detectConfigure() != ME_NOERR) {
    ClosePipe();
    return -1;
  }
  gInputFd = readFd_.Get();
  try {
    thread_ = std::thread([this] { RunFrameLoop(); });
  } catch (const std::exception&) {
    gInputFd = -1;
    ClosePipe();
    return -1;
  }
  return 0;
}

void Mp3GogoBackend::RunFrameLoop() {
  MERET r;
  while ((r = fn_.processFrame()) == ME_NOERR) {
  }
  lastFrameResult_ = r;
  closeResult_ = fn_.closeCoder();
  endResult_ = fn_.endCoder();
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(endedFd_.Get(), &one, sizeof one);
}

bool Mp3GogoBackend::PushAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n =
        platform::RetryOnInterrupt([&] { return ::write(writeFd_.Get(), data, size); });
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) return false;
    // The pipe is full: wait until the library reads, or until its loop has ended.
    pollfd waits[2] = {{writeFd_.Get(), POLLOUT, 0}, {endedFd_.Get(), POLLIN, 0}};
    if (platform::RetryOnInterrupt([&] { return ::poll(waits, 2, -1); }) < 0) return false;
    if (waits[1].revents != 0) return false;
  }
  return true;
}

int32_t Mp3GogoBackend::Write(const void* buffer, uint32_t bytes) {
  if (!writeFd_.IsOpen() || (buffer == nullptr && bytes != 0)) return -1;
  if (bytes == 0) return 0;
  const auto* data = static_cast<const uint8_t*>(buffer);
  if (kind_ == Mp3PcmKind::F32 || kind_ == Mp3PcmKind::F64) {
    const size_t samples = bytes / BytesPerSample(kind_);
    try {
      converted_.resize(samples);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    FloatToS32(kind_, data, samples, converted_.data());
    if (!PushAll(reinterpret_cast<const uint8_t*>(converted_.data()), samples * 4)) return -1;
    return static_cast<int32_t>(bytes);
  }
  return PushAll(data, bytes) ? static_cast<int32_t>(bytes) : -1;
}

void Mp3GogoBackend::ClosePipe() {
  writeFd_.Close();
  readFd_.Close();
  endedFd_.Close();
}

bool Mp3GogoBackend::Finish() {
  const bool ok = FinishEncoding();
  if (encoding_.owns_lock()) encoding_.unlock();
  return ok;
}

bool Mp3GogoBackend::FinishEncoding() {
  if (!bound_) return true;
  bool ok = true;
  // The end of the input: the library's callback sees the pipe end and the loop finishes.
  writeFd_.Close();
  if (thread_.joinable()) {
    thread_.join();
    ok = lastFrameResult_ == ME_EMPTYSTREAM && closeResult_ == ME_NOERR;
  } else {
    // Nothing was started: the library's work is ended without encoding.
    endResult_ = fn_.endCoder();
  }
  gInputFd = -1;
  ClosePipe();
  // The next file binds the library anew.
  if (endResult_ == ME_NOERR) UnloadGogoLibrary();
  bound_ = false;
  return ok;
}

}  // namespace velmo::engine
