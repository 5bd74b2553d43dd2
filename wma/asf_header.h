// The parts of an ASF file's header the WMA reader needs, read by a bounds-checked parser of
// its own: the play length, the layout of the data object (to tell a file cut short), whether
// the content is protected, and the file-level attributes of the Content Description, Extended
// Content Description, Metadata and Metadata Library objects with their stored types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::wma {

// Stored types of ASF attributes.
enum class AsfValueType : uint16_t {
  kText = 0,
  kBinary = 1,
  kBool = 2,
  kDword = 3,
  kQword = 4,
  kWord = 5,
  kGuid = 6,
};

struct AsfAttribute {
  std::u16string name;
  AsfValueType type = AsfValueType::kBinary;
  std::u16string text;  // kText: the value without its terminating zeros
  uint64_t number = 0;  // kBool, kDword, kQword, kWord
};

struct AsfHeader {
  uint64_t headerBytes = 0;         // size of the header object: the data object follows
  uint64_t playDuration = 0;        // 100 ns units, preroll included
  uint64_t prerollMs = 0;
  uint64_t dataPackets = 0;         // from the file properties
  uint32_t packetBytes = 0;         // 0 unless every packet has the same size
  bool broadcast = false;           // sizes and counts are not valid while a file is written live
  bool isProtected = false;         // a content encryption object is present
  // File-level attributes in the order they are searched: Content Description (empty fields
  // left out), Extended Content Description, Metadata, Metadata Library (stream 0 only).
  std::vector<AsfAttribute> attributes;

  // The play length without the preroll, in 100 ns units (0 when unknown).
  uint64_t Duration() const;
  // The first attribute of that exact name, or null.
  const AsfAttribute* Find(std::u16string_view name) const;
};

// The size of the header object from the first 30 bytes of a file; nullopt when the bytes do
// not start an ASF header.
std::optional<uint64_t> AsfHeaderSize(std::span<const uint8_t> first30);

// Parses a whole header object; nullopt when it is malformed (an object running past its
// parent, a count the bytes cannot hold, no file properties).
std::optional<AsfHeader> ParseAsfHeader(std::span<const uint8_t> header);

// The data object's declared size from its first 50 bytes (the bytes right after the header);
// nullopt when they are not a data object.
std::optional<uint64_t> AsfDataObjectSize(std::span<const uint8_t> first50);

}  // namespace velmo::wma
