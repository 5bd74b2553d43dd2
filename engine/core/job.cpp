#include "engine/core/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/codec_result.h"
#include "engine/core/completion.h"
#include "engine/core/engine_state.h"
#include "engine/core/parallel_batch.h"
#include "engine/core/partial_target.h"
#include "engine/core/reconvert.h"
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

// The device and inode of an existing file (followed through links).
std::optional<std::pair<uint64_t, uint64_t>> FileIdOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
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
  // A stop requested before the job started (during the search, say) stands: it is cleared
  // only once a batch has ended (BatchRunner::Wait).
  ConversionReport::Clear();
  if (request_.searchReport) {
    for (const auto& line : *request_.searchReport) ConversionReport::Add(line);
  }

  Settings settings;
  const uint32_t targetDirOn = settings::TargetDirOn();
  settings.targetDirLocal = settings::TargetDir();
  // With no folder named, targets stay next to their sources rather than landing in '/'.
  settings.targetDirOn = targetDirOn != 0 && !settings.targetDirLocal.empty();
  settings.targetDir = text::PathFromLocal(settings.targetDirLocal);
  settings.beepOn = settings::BeepOn() != 0;
  settings.keepSourceOn = settings::KeepSourceOn() != 0;
  settings.openFolderOn = settings::OpenFolderOn(targetDirOn) != 0;
  const uint32_t parallelFiles = settings::ParallelFiles();

  const SourceList empty;
  const SourceList& sources = request_.sources ? *request_.sources : empty;
  uint64_t totalBytes = 0;
  for (const auto& [path, format] : sources) {
    const std::string local = text::PathToLocal(path).value_or(std::string());
    totalBytes += FileSize(local).value_or(0);
    sourcePaths_.insert(local);
    if (auto id = FileIdOf(local)) sourceIds_.insert(*id);
  }
  settings.bar = MakeTotalBar(totalBytes);
  observer.OnTotalRange(settings.bar.range);
  observer.OnBatchSize(static_cast<uint32_t>(sources.size()), totalBytes);

  if (parallelFiles > 1 && sources.size() > 1) {
    RunParallel(sources, settings, static_cast<uint32_t>(std::min<size_t>(parallelFiles, sources.size())),
                observer);
    flags.lastBatchFiles = static_cast<uint32_t>(sources.size());
    FinishBatch(settings, observer);
    return static_cast<uint32_t>(sources.size());
  }

  uint64_t bytesDone = 0;
  for (const auto& [path, format] : sources) {
    platform::ThreadCheckpoint();
    if (flags.stopRequested) {
      // Stopped between files or before the first: the file not started says so, unless the
      // cancel already ended a file.
      if (!cancelReported_) ConversionReport::Add(path + u": conversion cancelled.");
      flags.shutdownPending = false;
      break;
    }
    const uint64_t size = FileSize(text::PathToLocal(path).value_or(std::string())).value_or(0);
    const auto start = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    bytesDone += size;
    const auto end = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    ConvertOne(path, format, settings, start, end, observer);
  }

  flags.lastBatchFiles = static_cast<uint32_t>(sources.size());
  FinishBatch(settings, observer);
  return static_cast<uint32_t>(sources.size());
}

void ConversionJob::RunParallel(const SourceList& sources, const Settings& settings,
                                uint32_t workers, IJobObserver& observer) {
  auto& flags = Flags();
  std::vector<ParallelBatch::File> files;
  files.reserve(sources.size());
  uint64_t bytesDone = 0;
  for (const auto& [path, format] : sources) {
    ParallelBatch::File file{path, format, 0, 0};
    file.start = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    bytesDone += FileSize(text::PathToLocal(path).value_or(std::string())).value_or(0);
    file.end = static_cast<uint32_t>(bytesDone / settings.bar.divisor);
    files.push_back(std::move(file));
  }
  ParallelBatch batch(std::move(files), observer);
  parallel_ = &batch;

  // Helper threads join the job thread's pause and limiter: they wait at the same checkpoints
  // and follow its scheduling.
  platform::SuspendableThread* jobThread = platform::SuspendableThread::Current();
  const auto work = [&] {
    for (;;) {
      platform::ThreadCheckpoint();
      const auto index = batch.Claim(flags.stopRequested.load());
      if (!index) return;
      const ParallelBatch::File& file = batch.At(*index);
      std::vector<std::u16string> lines;
      {
        ConversionReport::Capture capture(lines);
        ConvertOne(file.path, file.format, settings, file.start, file.end,
                   batch.ObserverFor(*index), *index);
      }
      batch.Done(*index, std::move(lines));
    }
  };
  std::vector<std::thread> helpers;
  for (uint32_t i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back([&work, jobThread] {
        std::optional<platform::SuspendableThread::Helper> helper;
        if (jobThread) helper.emplace(*jobThread);
        work();
      });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the files still get converted
    }
  }
  work();
  for (auto& helper : helpers) helper.join();
  parallel_ = nullptr;

  if (const auto first = batch.FirstNotStarted(); first && !cancelReported_) {
    // Stopped before any running file noticed: the first file not started says so.
    ConversionReport::Add(batch.At(*first).path + u": conversion cancelled.");
  }
  if (batch.FirstNotStarted()) flags.shutdownPending = false;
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
  // The encoder writes here; the file takes the target's name only once it is complete.
  std::string partialLocal;
  bool targetCreated = false;     // the encoder opened: a failure removes partialLocal
  bool replaceExisting = false;   // the user chose to reconvert the file now at targetLocal
  bool keepSource = false;  // converted, yet the source stays (cut short, or target not safe)
  size_t slot = 0;          // the file's number in a parallel batch
};

void ConversionJob::ConvertOne(const std::u16string& source, uint32_t sourceFormat,
                               const Settings& settings, uint32_t start, uint32_t end,
                               IJobObserver& observer, size_t slot) {
  using Outcome = Step::Outcome;
  observer.OnCurrentFile(source);
  FileWork file;
  file.source = source;
  file.sourceFormat = sourceFormat;
  file.slot = slot;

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
  auto local = text::PathToLocal(file.source);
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
  auto local = text::PathToLocal(file.target);
  file.encoder = CreateEncoder(request_.targetFormat);
  if (!file.encoder || !local) return Step::Failed(u"Error opening " + file.target);
  file.targetLocal = std::move(*local);
  if (parallel_) {
    // An earlier source with the same target goes first, as it does one file at a time.
    parallel_->TargetDecided(file.slot, file.targetLocal);
    parallel_->WaitForEarlierTargets(file.slot, file.targetLocal);
  }

  if (auto refused = RefusedTarget(file); !refused.empty()) return Step::Skipped(refused);
  if (AskSkipExisting(file.targetLocal)) return Step::Skipped(u"Skipped " + file.target);
  file.replaceExisting = Exists(file.targetLocal);
  // A fresh temporary name: nothing there now, so whatever is there after the encoder's
  // attempt is the encoder's own doing.
  for (int tries = 0; tries < 8; ++tries) {
    file.partialLocal = PartialTargetPath(file.targetLocal);
    if (!Exists(file.partialLocal)) break;
  }
  const int opened = file.encoder->Open(file.partialLocal.c_str(), file.targetLocal.c_str());
  // Skipped would need an existing temporary file: the wrapper reported it either way.
  if (opened == kCodecSkipped) return Step::Skipped();
  // From here on whatever is at the temporary name is this file's: a failure removes it.
  file.targetCreated = true;
  if (opened != kCodecOk) return Step::Failed();
  return Step::Opened();
}

std::u16string ConversionJob::RefusedTarget(const FileWork& file) const {
  const auto targetId = FileIdOf(file.targetLocal);
  if (targetId && targetId == FileIdOf(file.sourceLocal)) {
    // Converting a file onto itself would destroy the source: never open or delete it.
    return file.source + u": the target would replace the source itself; not converted.";
  }
  if (targetId && [&] {
        std::lock_guard lock(writtenMutex_);
        return writtenIds_.count(*targetId) != 0;
      }()) {
    return file.source + u": the target " + file.target +
           u" was written from another source of this batch; not converted.";
  }
  if ((targetId && sourceIds_.count(*targetId) != 0) || sourcePaths_.count(file.targetLocal) != 0) {
    return file.source + u": the target " + file.target +
           u" is another source of this batch; not converted.";
  }
  return {};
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
  Step pumped = Pump(*file.decoder, *file.encoder, file.source, file.target, start, end, observer);
  if (pumped.Is(Step::Outcome::kConverted) && file.decoder->DoEndedShort()) {
    // What the file holds is converted, but the source is kept and the user told.
    file.keepSource = true;
    ConversionReport::Add(file.source + u": the source is shorter than its header says.");
  }
  return pumped;
}

ConversionJob::Step ConversionJob::CloseTarget(FileWork& file, Step transferred) {
  // A target that cannot be finished is not complete: it fails like a write error.
  const bool closed = file.encoder->Close() == kCodecOk;
  if (!transferred.Is(Step::Outcome::kConverted)) return Step{transferred.outcome, {}};
  if (!closed) return Step::Failed(file.target + u": write error.");
  return transferred;
}

void ConversionJob::Settle(FileWork& file, const Step& outcome, const Settings& settings) {
  bool converted = outcome.Is(Step::Outcome::kConverted);
  // Both codecs are done with their files before anything is renamed or removed.
  file.encoder.reset();
  file.decoder.reset();
  if (converted && parallel_) {
    // Another file of the batch may have written this target by another path meanwhile.
    if (auto refused = RefusedTarget(file); !refused.empty()) {
      ConversionReport::Add(std::move(refused));
      converted = false;
    }
  }
  const auto remember = [this](const std::string& target) {
    if (auto id = FileIdOf(target)) {
      std::lock_guard lock(writtenMutex_);
      writtenIds_.insert(*id);
    }
  };
  if (converted) {
    // The folder is flushed only when the source is to be deleted: a kept source can always be
    // converted again, and one flush per target is what a batch of short files waits on most.
    const bool deletesSource = !settings.keepSourceOn && !file.keepSource;
    switch (CommitPartialTarget(file.partialLocal, file.targetLocal, file.replaceExisting,
                                deletesSource)) {
      case CommitResult::kDone:
        remember(file.targetLocal);
        break;
      case CommitResult::kUnflushed:
        // The target is complete, but a power loss could still lose its name: keep the source.
        remember(file.targetLocal);
        file.keepSource = true;
        ConversionReport::Add(file.target + u": write error.");
        break;
      case CommitResult::kTargetTaken:
        ConversionReport::Add(file.source + u": the target " + file.target +
                              u" appeared during the conversion; not replaced.");
        converted = false;
        break;
      case CommitResult::kFailed:
        ConversionReport::Add(file.target + u": write error.");
        converted = false;
        break;
    }
  }
  if (!converted && file.targetCreated) DeleteFileForGood(file.partialLocal);
  if (converted && !settings.keepSourceOn && !file.keepSource) {
    DeleteFileForGood(file.sourceLocal);
  }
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
    if (n > 0) {
      const PcmFormat* format = decoder.DoGetFormat();
      if (format != nullptr && format->avgBytesPerSec != 0) {
        observer.OnAudioDecoded(static_cast<double>(n) / format->avgBytesPerSec);
      }
    }
    platform::ThreadCheckpoint();
    if (flags.stopRequested) {
      flags.shutdownPending = false;
      cancelReported_ = true;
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
