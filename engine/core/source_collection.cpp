#include "engine/core/source_collection.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "common/format_table.h"
#include "engine/core/partial_target.h"
#include "engine/decoders/riff_reader.h"
#include "platform/file_descriptor.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// True when `path` is longer than the extension and ends in it, ignoring ASCII case.
bool EndsWithExtension(std::u16string_view path, std::u16string_view extension) {
  if (path.size() <= extension.size()) return false;
  const auto tail = path.substr(path.size() - extension.size());
  return std::equal(tail.begin(), tail.end(), extension.begin(),
                    [](char16_t a, char16_t b) { return Lower(a) == Lower(b); });
}

// The extensions looked at inside folders: those of every known format.
bool HasAudioExtension(std::u16string_view name) {
  for (const FormatFacts& f : kFormats) {
    if (EndsWithExtension(name, f.extension)) return true;
  }
  return false;
}

// The formats told by their extension alone; their content is not read during the search.
uint32_t FormatByExtension(std::u16string_view path) {
  for (const FormatFacts& f : kFormats) {
    if (f.extensionDecides && EndsWithExtension(path, f.extension)) return f.code;
  }
  return kFormatNone;
}

// The format a RIFF WAVE file's format tag names, or 0.
uint32_t FormatOfWaveTag(uint16_t tag) {
  if (tag == 0) return kFormatNone;
  for (const FormatFacts& f : kFormats) {
    if (f.riffFormatTag == tag) return f.code;
  }
  return kFormatNone;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// False for a path the file system would refuse as too long.
bool FitsPathMax(const std::string& local) { return local.size() < PATH_MAX; }

}  // namespace

uint32_t DetectFormat(const std::u16string& path) {
  if (const uint32_t code = FormatByExtension(path)) return code;
  const auto local = text::PathToLocal(path);
  if (!local) return kFormatNone;
  const auto tag = riff::ReadWaveFormatTag(*local);
  return tag ? FormatOfWaveTag(*tag) : kFormatNone;
}

void SourceCollector::Report(const std::u16string& path, std::u16string_view what) {
  if (report_) report_->push_back(path + std::u16string(what));
}

void SourceCollector::ReportUnreachable(const std::u16string& path, int error) {
  if (error == ENAMETOOLONG) {
    Report(path, u": the path is too long.");
  } else if (report_) {
    report_->push_back(u"Error opening " + path);
  }
}

void SourceCollector::Collect(const std::vector<std::u16string>& paths) {
  for (const auto& path : paths) {
    const auto local = text::PathToLocal(path);
    struct stat st {};
    if (!local || stat(local->empty() ? "." : local->c_str(), &st) != 0) {
      ReportUnreachable(path, local ? errno : ENOENT);
    } else if (S_ISDIR(st.st_mode)) {
      AddFolder(path);
    } else if (!S_ISREG(st.st_mode)) {
      // FIFOs, sockets and devices are never opened: reading one could wait for ever.
      Report(path, u": not a regular file; not converted.");
    } else {
      AddFile(path);
    }
  }
}

void SourceCollector::AddFile(const std::u16string& path) {
  uint32_t code = FormatByExtension(path);
  if (code == kFormatNone) {
    const auto local = text::PathToLocal(path);
    if (!local) return;
    // The open test of the search: never blocking, regular files only.
    const platform::FileDescriptor fd =
        platform::FileDescriptor::Open(*local, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.IsOpen()) {
      ReportUnreachable(path, errno);
      return;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Report(path, u": not a regular file; not converted.");
      return;
    }
    const auto tag = riff::ReadWaveFormatTag(*local);
    if (!tag) {
      // Any file may be handed over; only one named as WAV is expected to be a RIFF file.
      if (EndsWithExtension(path, u".wav")) Report(path, u": not a WAV file, or its header is damaged.");
      return;
    }
    code = FormatOfWaveTag(*tag);
  }
  if (code == kFormatNone) return;
  if (code == target_ && !allowReconvert_) return;  // already in the target format
  list_[path] = code;
}

void SourceCollector::AddFolder(const std::u16string& folder) {
  searched_.clear();
  SearchFolder(folder);
}

void SourceCollector::AddFolderEntry(const std::u16string& full, const std::string& local,
                                     unsigned char type) {
  if (!FitsPathMax(local)) {
    Report(full, u": the path is too long.");
    return;
  }
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat st {};
    if (stat(local.c_str(), &st) != 0) {
      ReportUnreachable(full, errno);
      return;
    }
    type = S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
  }
  if (type != DT_REG) {
    Report(full, u": not a regular file; not converted.");
    return;
  }
  AddFile(full);
}

void SourceCollector::SearchFolder(const std::u16string& folder) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base.push_back(u'/');
  const auto localBase = text::PathToLocal(base);
  if (!localBase) return;
  const char* const opened = localBase->empty() ? "." : localBase->c_str();

  std::unique_ptr<DIR, DirCloser> dir(opendir(opened));
  if (!dir) {
    if (errno == ENAMETOOLONG) {
      Report(folder, u": the path is too long.");
    } else if (errno != ENOENT && errno != ENOTDIR) {
      Report(folder, u": cannot search this folder.");
    }
    return;
  }
  // A folder reached again (through a link to an ancestor, or through several links) is
  // searched only once.
  struct stat self {};
  if (fstat(dirfd(dir.get()), &self) != 0) return;
  if (!searched_.insert(FolderId{self.st_dev, self.st_ino}).second) return;

  std::vector<std::u16string> subfolders;
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A partial target of an interrupted conversion is neither a source nor a folder.
    if (IsPartialTargetName(name)) continue;
    const std::u16string wideName = text::PathFromLocal(name);
    const std::u16string full = base + wideName;
    const std::string local = *localBase + name;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) {
      subfolders.push_back(full);
    } else if (HasAudioExtension(wideName)) {
      AddFolderEntry(full, local, entry->d_type);
    }
    errno = 0;
  }
  if (errno != 0) Report(folder, u": cannot search this folder.");
  dir.reset();

  for (const auto& sub : subfolders) SearchFolder(sub);
}

}  // namespace velmo::engine
