// The ID3 tags of an MP3 file as the MP3 reader finds them and the MP3 writer places them.
//
// Reading: the last 128 bytes are read as an ID3v1 block, then an ID3v2 tag at the start of
// the file (version 3 or 4) is read, so its values replace the ID3v1 values field by field.
// Writing, on a finished target: the ID3v1 block is appended, then the ID3v2 tag is put in
// front of the audio by writing a complete new file beside the target and renaming it over
// the target, so a failure leaves the target as it was and is reported.
//
// All functions report by their result and never throw.
#pragma once

#include <cstddef>
#include <string>

#include "engine/tags/id3v2.h"
#include "engine/tags/tag_record.h"

namespace velmo::tags {

// Reads the tags of the open file `fd` into `out`, which is emptied first. The descriptor's
// position is not moved (reads are positioned). Returns false only when the file cannot be
// examined; a file without tags gives true and an empty record. A tag size beyond the end of
// the file is cut to what the file holds.
bool ReadMp3Tags(int fd, TagRecord& out);

// The same for a file named by a UTF-8 path; false when it cannot be opened (`out` empty).
bool ReadMp3FileTags(const std::string& path, TagRecord& out);

// Appends the ID3v1 block of `record` at the end of the open file `fd` (opened for writing).
// True when the block was written or the record has nothing for ID3v1; false on a failed or
// short write.
bool AppendId3v1Tag(int fd, const TagRecord& record);

// The same on a closed file named by `path`.
bool AppendId3v1TagToFile(const std::string& path, const TagRecord& record);

// Puts the ID3v2 tag of `record` (built within `capacity` bytes) in front of the file named by
// `path`: writes the tag and the file's bytes into a new file in the same folder, flushes it
// to disk, gives it the target's permissions and renames it over the target. True when done
// or when the record builds no tag; false when any step failed, the target then unchanged and
// the temporary file removed.
bool PrependId3v2Tag(const std::string& path, const TagRecord& record,
                     size_t capacity = kId3v2WriteCapacity);

// The writer's whole order on a closed target: append the ID3v1 block (whether or not the
// audio was finished), stop with false when `audioFinished` is false, then prepend the ID3v2
// tag. True when the target is complete with its tags.
bool WriteMp3FileTags(const std::string& path, const TagRecord& record, bool audioFinished);

}  // namespace velmo::tags
