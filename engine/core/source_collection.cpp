#include "engine/core/source_collection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/format_table.h"
#include "engine/core/partial_target.h"
#include "engine/decoders/riff_reader.h"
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

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

uint32_t DetectFormat(const std::u16string& path) {
  for (const FormatFacts& f : kFormats) {
    if (f.extensionDecides && EndsWithExtension(path, f.extension)) return f.code;
  }
  // Any other name: a RIFF WAVE file's format tag decides.
  const auto local = text::Utf16ToUtf8(path);
  if (!local) return kFormatNone;
  const auto tag = riff::ReadWaveFormatTag(*local);
  if (!tag || *tag == 0) return kFormatNone;
  for (const FormatFacts& f : kFormats) {
    if (f.riffFormatTag == *tag) return f.code;
  }
  return kFormatNone;
}

void SourceCollector::Collect(const std::vector<std::u16string>& paths) {
  for (const auto& path : paths) {
    const auto local = text::Utf16ToUtf8(path);
    bool isFile = false;
    if (local) {
      const int fd = open(local->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st {};
        isFile = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
        close(fd);
      }
    }
    if (isFile) {
      AddFile(path);
    } else {
      AddFolder(path);
    }
  }
}

void SourceCollector::AddFile(const std::u16string& path) {
  const uint32_t code = DetectFormat(path);
  if (code == kFormatNone) return;
  if (code == target_ && !allowReconvert_) return;  // already in the target format
  list_[path] = code;
}

void SourceCollector::AddFolder(const std::u16string& folder) {
  std::vector<std::pair<uint64_t, uint64_t>> ancestors;
  AddFolderGuarded(folder, ancestors);
}

void SourceCollector::AddFolderGuarded(const std::u16string& folder,
                                       std::vector<std::pair<uint64_t, uint64_t>>& ancestors) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base.push_back(u'/');
  const auto localBase = text::Utf16ToUtf8(base);
  if (!localBase) return;

  // A folder reached again through a link to one of its ancestors is not entered again.
  struct stat self {};
  if (stat(localBase->empty() ? "." : localBase->c_str(), &self) != 0) return;
  const std::pair<uint64_t, uint64_t> id{self.st_dev, self.st_ino};
  if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return;

  std::unique_ptr<DIR, DirCloser> dir(opendir(localBase->empty() ? "." : localBase->c_str()));
  if (!dir) return;  // an unreadable folder yields nothing; the search goes on
  std::vector<std::u16string> subfolders;
  while (dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A partial target of an interrupted conversion is neither a source nor a folder.
    if (IsPartialTargetName(name)) continue;
    // A name that is not valid UTF-8 keeps a replacement character, so it is reported as a
    // file that cannot be opened rather than dropped silently.
    const std::u16string full = base + text::Utf8ToUtf16Lossy(name);
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = stat((*localBase + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) {
      subfolders.push_back(full);
    } else if (HasAudioExtension(text::Utf8ToUtf16Lossy(name))) {
      AddFile(full);
    }
  }
  dir.reset();

  ancestors.push_back(id);
  for (const auto& sub : subfolders) AddFolderGuarded(sub, ancestors);
  ancestors.pop_back();
}

}  // namespace velmo::engine
