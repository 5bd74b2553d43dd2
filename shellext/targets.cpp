// Classification asks the file system only whether a path exists and is a folder; the format
// comes from the extension alone, so the menu answers quickly for any selection.
#include "shellext/targets.h"

#include <sys/stat.h>

#include <string>

#include "platform/text.h"

namespace velmo::shellext {
namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view tail) {
  if (text.size() < tail.size()) return false;
  const std::u16string_view end = text.substr(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (Lower(end[i]) != Lower(tail[i])) return false;
  }
  return true;
}

}  // namespace

const FormatFacts* TargetOfOffset(uintptr_t offset) {
  return offset <= kTargetCount ? FindFormat(static_cast<uint32_t>(offset)) : nullptr;
}

uint32_t TypeOfVerb(std::string_view verb) {
  for (const FormatFacts& f : kFormats) {
    if (f.verb.size() != verb.size()) continue;
    bool same = true;
    for (size_t i = 0; i < verb.size() && same; ++i) {
      const char a = verb[i] >= 'A' && verb[i] <= 'Z' ? static_cast<char>(verb[i] + 32) : verb[i];
      same = a == f.verb[i];
    }
    if (same) return f.code;
  }
  return 0;
}

uint32_t AudioTypeOfName(std::u16string_view path) {
  if (path.size() <= 4) return 0;
  for (const FormatFacts& f : kFormats) {
    if (EndsWithIgnoringCase(path, f.extension)) return f.code;
  }
  return 0;
}

PathKind ClassifyPath(const std::u16string& path) {
  PathKind result;
  const std::optional<std::string> local = text::PathToLocal(path);
  if (!local || local->empty() || local->find('\0') != std::string::npos) return result;
  struct stat info {};
  if (stat(local->c_str(), &info) != 0) return result;  // does not exist: other
  // A folder, and with it the root of every mounted file system, is a container. A mount
  // that cannot be reached fails the look-up above and is other, like a drive of unknown type.
  if (S_ISDIR(info.st_mode)) {
    result.kind = PathKind::Kind::kContainer;
    return result;
  }
  result.type = AudioTypeOfName(path);
  if (result.type != 0) result.kind = PathKind::Kind::kAudio;
  return result;
}

}  // namespace velmo::shellext

namespace velmo::shellext {

std::optional<TargetSet> OfferedTargets(const std::vector<std::u16string>& paths,
                                        uint32_t selectionCount, bool allowReconvert) {
  TargetSet offered;
  offered.set();
  if (selectionCount == 1) {
    if (paths.empty()) return std::nullopt;
    const PathKind kind = ClassifyPath(paths.front());
    if (kind.kind == PathKind::Kind::kOther) return std::nullopt;
    // Converting a file to its own format is not offered.
    if (kind.kind == PathKind::Kind::kAudio) offered.reset(kind.type - 1);
  } else {
    uint32_t firstAudio = 0;
    bool mixed = false;
    for (const std::u16string& path : paths) {
      const PathKind kind = ClassifyPath(path);
      if (kind.kind == PathKind::Kind::kOther) continue;
      if (kind.kind == PathKind::Kind::kContainer ||
          (firstAudio != 0 && kind.type != firstAudio)) {
        mixed = true;
        break;
      }
      firstAudio = kind.type;
    }
    if (!mixed) {
      if (firstAudio == 0) return std::nullopt;  // only other paths, or none
      offered.reset(firstAudio - 1);
    }
  }
  if (allowReconvert) offered.set();
  return offered;
}

}  // namespace velmo::shellext
