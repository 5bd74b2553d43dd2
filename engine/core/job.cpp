#include "engine/core/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/codec_result.h"
#include "engine/core/completion.h"
#include "engine/core/engine_state.h"
#include "engine/core/settings.h"
#include "engine/core/target_path.h"
#include "engine/decoders/decoder.h"
#include "engine/encoders/encoder.h"
#include "engine/ui/quality_tables.h"
#include "platform/suspendable_thread.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

constexpr uint64_t kTotalBarMax = 65530;

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// True when both paths name the same existing file (also through links or other spellings).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void DeleteFileForGood(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
  unlink(path.c_str());
}

}  // namespace

TotalBar MakeTotalBar(uint64_t totalBytes) {
  if (totalBytes <= kTotalBarMax) return TotalBar{1, static_cast<uint32_t>(totalBytes)};
  return TotalBar{totalBytes / kTotalBarMax, static_cast<uint32_t>(kTotalBarMax)};
}

struct ConversionJob::Settings {
  bool targetDirOn = false;
  std::u16string targetDir;
  bool beepOn = true;
  bool keepSourceOn = true;
  bool openFolderOn = false;
  std::string targetDirLocal;
  TotalBar bar;
};

uint32_t ConversionJob::Run(IJobObserver& observer) {
  auto& flags = Flags();
  flags.stopRequested = false;
  ConversionReport::Clear();

  Settings settings;
  const uint32_t targetDirOn = settings::TargetDirOn();
  settings.targetDirLocal = settings::TargetDir();
  // With no folder named, targets stay next to their sources rather than landing in '/'.
  settings.targetDirOn = targetDirOn != 0 && !settings.targetDirLocal.empty();
  settings.targetDir = text::Utf8ToUtf16Lossy(settings.targetDirLocal);
  settings.beepOn = settings::BeepOn() != 0;
  settings.keepSourceOn = settings::KeepSourceOn() != 0;
  settings.openFolderOn = settings::OpenFolderOn(targetDirOn) != 0;

  const SourceList empty;
  const SourceList& sources = request_.sources ? *request_.sources : empty;
  uint64_t totalBytes = 0;
  for (const auto& [path, format] : sources) {
    totalBytes += FileSize(text::Utf16ToUtf8Lossy(path)).value_or(0);
  }
  settings.bar = MakeTotalBar(totalBytes);
  observer.OnTotalRange(settings.bar.range);

  uint64_t bytesDone = 0;
  for (const auto& [path, format] : sources) {
    platform::ThreadCheckpoint();
    const uint64_t size = FileSize(text::Utf16ToUtf8Lossy(path)).value_or(0);
    const auto start = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    bytesDone += size;
    const auto end = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    ConvertOne(path, format, settings, start, end, observer);
    if (flags.stopRequested) break;
  }

  flags.lastBatchFiles = static_cast<uint32_t>(sources.size());
  FinishBatch(settings, observer);
  return static_cast<uint32_t>(sources.size());
}

// How far one step of a file's conversion got. Failed and skipped steps carry the report
// line they add; it is empty when a decoder or encoder wrapper has already reported.
struct ConversionJob::Step {
  enum class Outcome {
    kOpened,     // go on with the next step
    kSkipped,    // the file is left alone; whatever is at its target stays
    kFailed,     // the file failed; what it created is removed, its source stays
    kConverted,  // the target is complete
  };
  Outcome outcome = Outcome::kOpened;
  std::u16string reportLine;

  static Step Opened() { return {Outcome::kOpened, {}}; }
  static Step Converted() { return {Outcome::kConverted, {}}; }
  static Step Skipped(std::u16string line = {}) { return {Outcome::kSkipped, std::move(line)}; }
  static Step Failed(std::u16string line = {}) { return {Outcome::kFailed, std::move(line)}; }
  bool Is(Outcome o) const { return outcome == o; }
};

// Everything the job holds for one file while converting it.
struct ConversionJob::FileWork {
  std::u16string source;
  uint32_t sourceFormat = 0;
  std::string sourceLocal;
  std::unique_ptr<CDecoder> decoder;
  std::unique_ptr<CEncoder> encoder;
  const PcmFormat* format = nullptr;      // the decoder's, valid while it is open
  tags::TagRecord* tags = nullptr;        // the decoder's, valid until it is destroyed
  std::u16string target;
  std::string targetLocal;
  bool targetCreated = false;  // the encoder created targetLocal: a failure removes it
};

void ConversionJob::ConvertOne(const std::u16string& source, uint32_t sourceFormat,
                               const Settings& settings, uint32_t start, uint32_t end,
                               IJobObserver& observer) {
  using Outcome = Step::Outcome;
  observer.OnCurrentFile(source);
  FileWork file;
  file.source = source;
  file.sourceFormat = sourceFormat;

  // Each step reports its line the moment it ends, so report lines keep the order of events.
  const auto reported = [](Step step) {
    if (!step.reportLine.empty()) ConversionReport::Add(step.reportLine);
    return step;
  };
  Step step = reported(OpenSource(file));
  if (step.Is(Outcome::kOpened)) {
    step = reported(OpenTarget(file, settings));
    if (step.Is(Outcome::kOpened)) {
      step = reported(Transfer(file, start, end, observer));
      step = reported(CloseTarget(file, std::move(step)));
    }
    file.decoder->Close();
  }
  Settle(file, step, settings);
}

ConversionJob::Step ConversionJob::OpenSource(FileWork& file) {
  file.decoder = CreateDecoder(file.sourceFormat);
  auto local = text::Utf16ToUtf8(file.source);
  if (!file.decoder || !local) {
    // No decoder for this format, or a path the file system cannot be asked for.
    return Step::Failed(u"Error opening " + file.source);
  }
  file.sourceLocal = std::move(*local);
  if (file.decoder->Open(file.sourceLocal.c_str()) != kCodecOk) return Step::Failed();
  file.format = file.decoder->DoGetFormat();
  file.tags = file.decoder->DoGetTagData();
  return Step::Opened();
}

ConversionJob::Step ConversionJob::OpenTarget(FileWork& file, const Settings& settings) {
  TargetPathRequest pathRequest;
  pathRequest.source = file.source;
  pathRequest.targetFormat = request_.targetFormat;
  if (settings.targetDirOn) pathRequest.targetDir = settings.targetDir;
  pathRequest.tags = file.tags;
  pathRequest.sortByArtist = file.tags && settings::SortByArtist() != 0;
  pathRequest.sortByAlbum = file.tags && settings::SortByAlbum() != 0;
  file.target = BuildTargetPath(pathRequest);
  auto local = text::Utf16ToUtf8(file.target);
  file.encoder = CreateEncoder(request_.targetFormat);
  if (!file.encoder || !local) return Step::Failed(u"Error opening " + file.target);
  file.targetLocal = std::move(*local);

  if (SameFile(file.sourceLocal, file.targetLocal)) {
    // Converting a file onto itself would destroy the source: never open or delete it.
    return Step::Skipped(file.source +
                         u": the target would replace the source itself; not converted.");
  }
  const int opened = file.encoder->Open(file.targetLocal.c_str());
  if (opened == kCodecSkipped) return Step::Skipped();  // reported by the wrapper
  // A target that could not be created is not ours to remove: whatever is there now was
  // made by someone else.
  if (opened != kCodecOk) return Step::Failed();
  file.targetCreated = true;
  return Step::Opened();
}

ConversionJob::Step ConversionJob::Transfer(FileWork& file, uint32_t start, uint32_t end,
                                            IJobObserver& observer) {
  const uint32_t quality = quality::EncoderQualityValue(request_.quality, request_.bitrate);
  if (!file.format || !file.encoder->IsOpen() ||
      file.encoder->DoSetFormat(file.format, quality) != kCodecOk) {
    return Step::Failed(file.source +
                        u": cannot determine audio format or audio format not supported.");
  }
  file.encoder->SetTagData(file.tags);  // without tags when refused
  return Pump(*file.decoder, *file.encoder, file.source, file.target, start, end, observer);
}

ConversionJob::Step ConversionJob::CloseTarget(FileWork& file, Step transferred) {
  // A target that cannot be finished is not complete: it fails like a write error.
  const bool closed = file.encoder->Close() == kCodecOk;
  if (!transferred.Is(Step::Outcome::kConverted)) return Step{transferred.outcome, {}};
  if (!closed) return Step::Failed(file.target + u": write error.");
  return transferred;
}

void ConversionJob::Settle(FileWork& file, const Step& outcome, const Settings& settings) {
  const bool converted = outcome.Is(Step::Outcome::kConverted);
  if (!converted && file.targetCreated) DeleteFileForGood(file.targetLocal);
  file.encoder.reset();
  file.decoder.reset();
  if (converted && !settings.keepSourceOn) DeleteFileForGood(file.sourceLocal);
}

ConversionJob::Step ConversionJob::Pump(CDecoder& decoder, CEncoder& encoder,
                                        const std::u16string& source,
                                        const std::u16string& target, uint32_t start,
                                        uint32_t end, IJobObserver& observer) {
  auto& flags = Flags();
  std::vector<uint8_t> buffer(flags.blockSize.load());
  observer.OnProgress(0, start);
  for (;;) {
    platform::ThreadCheckpoint();
    const int32_t n = decoder.IsOpen()
                          ? decoder.DoRead(buffer.data(), static_cast<uint32_t>(buffer.size()))
                          : kReadFailed;
    if (n < 0) return Step::Failed(source + u": read error.");
    if (!encoder.IsOpen() ||
        encoder.DoWrite(buffer.data(), static_cast<uint32_t>(n)) == kWriteFailed) {
      return Step::Failed(target + u": write error.");
    }
    platform::ThreadCheckpoint();
    if (flags.stopRequested) {
      flags.shutdownPending = false;
      return Step::Failed(source + u": conversion cancelled.");
    }
    const int32_t percent = decoder.Progress();
    const uint32_t p = percent < 0 ? 0u : static_cast<uint32_t>(percent);
    observer.OnProgress(p, start + (end - start) * p / 100u);
    if (n == kReadEnd) break;
  }
  observer.OnProgress(100, end);
  return Step::Converted();
}

void ConversionJob::FinishBatch(const Settings& settings, IJobObserver& observer) {
  // The limiter may have dropped the job to idle scheduling: the completion actions run at
  // normal priority again, on this thread when it may climb back, else on a helper thread.
  auto* self = platform::SuspendableThread::Current();
  const bool normal = !self || !self->IsIdlePriority() || self->SetIdlePriority(false);
  const auto completion = [&settings] {
    if (settings.beepOn) PlayCompletionSound();
    if (settings.targetDirOn && settings.openFolderOn) OpenTargetFolder(settings.targetDirLocal);
  };
  if (normal || !request_.runAtNormalPriority) {
    completion();
  } else {
    request_.runAtNormalPriority(completion);
  }
  Flags().stopRequested = true;
  observer.OnBatchFinished();
}

}  // namespace velmo::engine
