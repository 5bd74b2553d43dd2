// The writer's file-level attributes in an ASF header: Title, Author, Copyright, Description
// and Rating go into the Content Description object, every other name into the Extended
// Content Description object, as text. FFmpeg's muxer cannot place them so (it copies every
// name into the extended object too and drops Description from the other), so the muxer is
// handed placeholder entries that make its extended object exactly as large as ours, and ours
// replace it in the finished header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmo::wma {

struct AsfTextAttribute {
  std::u16string name;
  std::u16string value;
};

// The longest name or value, in UTF-16 code units: with its terminator it must fit the
// 16-bit byte counts of the header objects.
inline constexpr size_t kMaxAttributeUnits = 32766;
// The most the description objects may hold together (the placeholder that reserves their room
// has one-letter names, a to z).
inline constexpr size_t kMaxDescriptionBytes = 1 << 20;

// Sets `name` to `value` in `attributes`: a new name is added at the end, a known one (exact
// match) keeps its place and takes the new value.
void SetTextAttribute(std::vector<AsfTextAttribute>& attributes, std::u16string_view name,
                      std::u16string_view value);

// The Content Description object (when any of its five names is set) followed by the
// Extended Content Description object (when any other name is set). Empty for no attributes.
std::vector<uint8_t> BuildDescriptionObjects(const std::vector<AsfTextAttribute>& attributes);

// What the muxer is given in place of the attributes.
struct Placeholder {
  std::vector<std::pair<std::string, std::string>> entries;  // name and value, ASCII
  size_t objectBytes = 0;  // the size of the extended object the muxer writes from them
};

// Placeholder entries for `objects` (from BuildDescriptionObjects, not empty): their extended
// object is at least as large as `objects`, and any difference is at least a padding object's
// header (24 bytes).
Placeholder MakePlaceholder(size_t objectBytes);

// Replaces, in a whole header object, the extended object of `objectBytes` bytes that the
// placeholder produced with `objects` and a padding object filling the rest, and corrects the
// header's object count. False, with `header` unchanged, when the header does not hold such an
// object where it should.
bool ReplacePlaceholder(std::vector<uint8_t>& header, std::span<const uint8_t> objects, size_t objectBytes);

// Sets the play duration of the File Properties object in a whole header object to `samples`
// at `sampleRate` plus the preroll the object names (the muxer counts whole frames, with the
// silence that fills them). False, with `header` unchanged, when it holds no such object.
bool SetPlayDuration(std::vector<uint8_t>& header, uint64_t samples, uint32_t sampleRate);

// The size of the header object from a file's first 30 bytes; 0 when they do not start one.
uint64_t AsfHeaderObjectSize(std::span<const uint8_t> first30);

}  // namespace velmo::wma
