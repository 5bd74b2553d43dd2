// The hand-off from the file manager's extension: UTF-16LE code units on standard input, lines
// ended by a line feed. Line 1 is the target FormatCode in decimal, every further line one
// selected path; an empty line or the end of input ends the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::manager {

struct HandOff {
  int32_t target = 0;
  std::vector<std::u16string> paths;
};

// Reads the whole hand-off from a file descriptor (in reads of up to 16384 bytes). The unit
// 0xFFFF, the end of input and a read error all end the input. A byte left over from a read of
// odd length is kept for the next read, so a writer's short writes never shift the units.
HandOff ReadHandOff(int fd);

// The decimal number at the start of a line: leading white space skipped, an optional sign,
// digits up to the first other character; 0 without digits.
int32_t LeadingInteger(const std::u16string& line);

}  // namespace velmo::manager
