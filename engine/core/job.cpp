#include "engine/core/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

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

void Report(std::u16string_view path, std::u16string_view what) {
  ConversionReport::Add(std::u16string(path) + std::u16string(what));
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

void ConversionJob::ConvertOne(const std::u16string& source, uint32_t sourceFormat,
                               const Settings& settings, uint32_t start, uint32_t end,
                               IJobObserver& observer) {
  observer.OnCurrentFile(source);

  auto decoder = CreateDecoder(sourceFormat);
  auto encoder = CreateEncoder(request_.targetFormat);
  const auto sourceLocal = text::Utf16ToUtf8(source);
  if (!decoder || !sourceLocal) {
    // No decoder for this format, or a path the file system cannot be asked for.
    Report(u"Error opening ", source);
    return;
  }
  if (decoder->Open(sourceLocal->c_str()) != 0) return;  // the wrapper reported it

  bool fileSuccess = false;
  bool keepTarget = false;
  std::optional<std::string> targetLocal;
  {
    const PcmFormat* format = decoder->DoGetFormat();
    tags::TagRecord* tagRecord = decoder->DoGetTagData();

    TargetPathRequest pathRequest;
    pathRequest.source = source;
    pathRequest.targetFormat = request_.targetFormat;
    if (settings.targetDirOn) pathRequest.targetDir = settings.targetDir;
    pathRequest.tags = tagRecord;
    pathRequest.sortByArtist = tagRecord && settings::SortByArtist() != 0;
    pathRequest.sortByAlbum = tagRecord && settings::SortByAlbum() != 0;
    const std::u16string target = BuildTargetPath(pathRequest);
    targetLocal = text::Utf16ToUtf8(target);

    if (targetLocal && SameFile(*sourceLocal, *targetLocal)) {
      // Converting a file onto itself would destroy the source: never open or delete it.
      Report(source, u": the target would replace the source itself; not converted.");
      keepTarget = true;
    } else if (!encoder || !targetLocal) {
      Report(u"Error opening ", target);
      targetLocal.reset();  // nothing was created, so nothing is removed
    } else {
      const int opened = encoder->Open(targetLocal->c_str());
      // A skipped target stays; a target that could not be created is not ours to remove
      // (whatever is there now was made by someone else).
      if (opened == -2 || opened == -1) keepTarget = true;
      if (opened == 0) {
        const uint32_t quality = quality::EncoderQualityValue(request_.quality, request_.bitrate);
        if (!format || !encoder->IsOpen() || encoder->DoSetFormat(format, quality) != 0) {
          Report(source, u": cannot determine audio format or audio format not supported.");
        } else {
          encoder->SetTagData(tagRecord);  // without tags when refused
          fileSuccess = Pump(*decoder, *encoder, source, target, start, end, observer);
        }
        // A target that cannot be finished is not complete: it fails like a write error.
        if (encoder->Close() != 0 && fileSuccess) {
          Report(target, u": write error.");
          fileSuccess = false;
        }
      }
    }
  }
  decoder->Close();

  if (!fileSuccess && !keepTarget && targetLocal) DeleteFileForGood(*targetLocal);
  encoder.reset();
  decoder.reset();

  if (fileSuccess && !settings.keepSourceOn) DeleteFileForGood(*sourceLocal);
}

bool ConversionJob::Pump(CDecoder& decoder, CEncoder& encoder, const std::u16string& source,
                         const std::u16string& target, uint32_t start, uint32_t end,
                         IJobObserver& observer) {
  auto& flags = Flags();
  std::vector<uint8_t> buffer(flags.blockSize.load());
  observer.OnProgress(0, start);
  for (;;) {
    platform::ThreadCheckpoint();
    const int32_t n = decoder.IsOpen()
                          ? decoder.DoRead(buffer.data(), static_cast<uint32_t>(buffer.size()))
                          : -1;
    if (n < 0) {
      Report(source, u": read error.");
      return false;
    }
    if (!encoder.IsOpen() || encoder.DoWrite(buffer.data(), static_cast<uint32_t>(n)) == -1) {
      Report(target, u": write error.");
      return false;
    }
    platform::ThreadCheckpoint();
    if (flags.stopRequested) {
      Report(source, u": conversion cancelled.");
      flags.shutdownPending = false;
      return false;
    }
    const int32_t percent = decoder.Progress();
    const uint32_t p = percent < 0 ? 0u : static_cast<uint32_t>(percent);
    observer.OnProgress(p, start + (end - start) * p / 100u);
    if (n == 0) break;
  }
  observer.OnProgress(100, end);
  return true;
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
