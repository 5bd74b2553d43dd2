#include "engine/core/target_path.h"

#include "common/format_table.h"
#include "platform/text.h"

namespace velmo::engine {
namespace {

// Bytes the name takes in the file system (a carried undecodable byte is one byte there).
size_t Utf8Bytes(std::u16string_view s) {
  const auto local = text::PathToLocal(s);
  return local ? local->size() : text::Utf16ToUtf8Lossy(s).size();
}

// Drops characters from the end of `s` (never splitting a surrogate pair) until its UTF-8
// form fits `maxBytes`.
std::u16string CutToBytes(std::u16string s, size_t maxBytes) {
  while (!s.empty() && Utf8Bytes(s) > maxBytes) {
    s.pop_back();
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
  }
  return s;
}

// A tag value as one folder name: sanitised, without leading and trailing spaces (folders are
// created without them), and none at all when nothing usable is left ("." and ".." would step
// out of the target folder).
std::optional<std::u16string> TagFolderName(const std::string& value) {
  std::u16string name = SanitizeName(text::Utf8ToUtf16Lossy(value));
  const size_t first = name.find_first_not_of(u' ');
  if (first == std::u16string::npos) return std::nullopt;
  name = name.substr(first, name.find_last_not_of(u' ') - first + 1);
  if (name == u"." || name == u"..") return std::nullopt;
  return ShortenName(std::move(name), false);
}

}  // namespace

std::u16string SanitizeName(std::u16string name) {
  for (auto& c : name) {
    switch (c) {
      case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\':
      case u'|':
        c = u'_';
        break;
      default:
        break;
    }
  }
  return name;
}

std::u16string ShortenName(std::u16string name, bool keepExtension) {
  if (Utf8Bytes(name) <= kMaxNameBytes) return name;
  std::u16string extension;
  if (keepExtension) {
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) {
      extension = name.substr(dot);
      name.resize(dot);
    }
  }
  const size_t extensionBytes = Utf8Bytes(extension);
  if (extensionBytes >= kMaxNameBytes) return CutToBytes(name + extension, kMaxNameBytes);
  return CutToBytes(std::move(name), kMaxNameBytes - extensionBytes) + extension;
}

std::u16string BuildTargetPath(const TargetPathRequest& request) {
  const std::u16string& source = request.source;
  const size_t slash = source.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? source : source.substr(slash + 1);
  std::u16string folder = slash == std::u16string::npos ? std::u16string() : source.substr(0, slash + 1);
  if (request.targetDir) folder = *request.targetDir;

  std::u16string path = folder;
  if (!path.empty() && path.back() != u'/') path.push_back(u'/');

  if (request.tags) {
    if (auto artist = TagFolderName(request.tags->artist); request.sortByArtist && artist) {
      path += *artist + u'/';
    }
    if (auto album = TagFolderName(request.tags->album); request.sortByAlbum && album) {
      path += *album + u'/';
    }
  }

  // New extension: everything from the last dot of the file name is replaced; a name without a
  // dot gets the extension appended. Dots in folder names never take part.
  name = SanitizeName(std::move(name));
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  name += FormatExtension(request.targetFormat);
  path += ShortenName(std::move(name), true);
  return path;
}

}  // namespace velmo::engine
