// Turns the paths a client handed over (files, folders, whole disks) into the source list:
// folders expanded recursively, the six formats recognised, files already in the target format
// dropped (unless reconverting is allowed), duplicates removed, order fixed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/source_list.h"

namespace velmo::engine {

// The FormatCode of a file, or 0 when it is not convertible: by extension for the compressed
// formats, otherwise by its RIFF "fmt " record (PCM is WAV, MPEG layer 3 is MP3).
uint32_t DetectFormat(const std::u16string& path);

class SourceCollector {
 public:
  // Files and folders the search finds but cannot take (unreadable, not regular files, paths
  // too long for the file system, damaged WAV headers) get one line each in `report`, when
  // given, so that nothing the user selected vanishes without a word.
  SourceCollector(SourceList& list, uint32_t targetFormat, bool allowReconvert,
                  std::vector<std::u16string>* report = nullptr)
      : list_(list), target_(targetFormat), allowReconvert_(allowReconvert), report_(report) {}

  // Expands every path in order: a regular file is admitted with AddFile, a folder is searched
  // with AddFolder, anything else is reported.
  void Collect(const std::vector<std::u16string>& paths);
  void AddFile(const std::u16string& path);
  void AddFolder(const std::u16string& folder);

 private:
  using FolderId = std::pair<uint64_t, uint64_t>;  // device and inode
  void SearchFolder(const std::u16string& folder);
  // Looks at one folder entry of an audio extension that is not a folder.
  void AddFolderEntry(const std::u16string& full, const std::string& local, unsigned char type);
  void Report(const std::u16string& path, std::u16string_view what);
  void ReportUnreachable(const std::u16string& path, int error);

  SourceList& list_;
  uint32_t target_;
  bool allowReconvert_;
  std::vector<std::u16string>* report_;
  // Folders searched for the current handed-over path: a folder reached again through links
  // (a cycle, or links that fan out) is searched once.
  std::set<FolderId> searched_;
};

}  // namespace velmo::engine
