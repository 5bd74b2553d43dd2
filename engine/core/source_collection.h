// Turns the paths a client handed over (files, folders, whole disks) into the source list:
// folders expanded recursively, the six formats recognised, files already in the target format
// dropped (unless reconverting is allowed), duplicates removed, order fixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/source_list.h"

namespace velmo::engine {

// The FormatCode of a file, or 0 when it is not convertible: by extension for the compressed
// formats, otherwise by its RIFF "fmt " record (PCM is WAV, MPEG layer 3 is MP3).
uint32_t DetectFormat(const std::u16string& path);

class SourceCollector {
 public:
  SourceCollector(SourceList& list, uint32_t targetFormat, bool allowReconvert)
      : list_(list), target_(targetFormat), allowReconvert_(allowReconvert) {}

  // Expands every path in order: a readable regular file is admitted with AddFile, anything
  // else is searched as a folder.
  void Collect(const std::vector<std::u16string>& paths);
  void AddFile(const std::u16string& path);
  void AddFolder(const std::u16string& folder);

 private:
  void AddFolderGuarded(const std::u16string& folder, std::vector<std::pair<uint64_t, uint64_t>>& ancestors);

  SourceList& list_;
  uint32_t target_;
  bool allowReconvert_;
};

}  // namespace velmo::engine
