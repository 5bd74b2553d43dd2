#include "manager/handoff.h"

#include <limits>

#include "platform/file_descriptor.h"

namespace velmo::manager {
namespace {

// Hands out the input as 16-bit units, refilling its buffer from the descriptor.
class UnitReader {
 public:
  explicit UnitReader(int fd) : fd_(fd) {}

  // False at the end of input.
  bool Next(char16_t& unit) {
    if (ended_) return false;
    if (pos_ + 2 > size_ && !Refill()) {
      ended_ = true;
      return false;
    }
    unit = static_cast<char16_t>(buffer_[pos_] | (buffer_[pos_ + 1] << 8));
    pos_ += 2;
    if (unit == 0xFFFF) {
      ended_ = true;
      return false;
    }
    return true;
  }

 private:
  bool Refill() {
    // Keep an odd byte left from the previous read in front of the new bytes.
    size_t carried = 0;
    if (pos_ < size_) {
      buffer_[0] = buffer_[pos_];
      carried = 1;
    }
    pos_ = 0;
    size_ = carried;
    while (size_ < 2) {
      const ssize_t n = platform::ReadOnce(fd_, buffer_ + size_, sizeof(buffer_) - size_);
      if (n <= 0) return false;
      size_ += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  unsigned char buffer_[16384];
  size_t pos_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
};

// One line without its line feed; false when the input had already ended.
bool ReadLine(UnitReader& reader, std::u16string& line, bool& sawAny) {
  line.clear();
  char16_t unit = 0;
  sawAny = false;
  while (reader.Next(unit)) {
    sawAny = true;
    if (unit == u'\n') return true;
    line.push_back(unit);
  }
  return sawAny;
}

}  // namespace

int32_t LeadingInteger(const std::u16string& line) {
  size_t i = 0;
  auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < line.size() && isSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == u'+' || line[i] == u'-')) {
    negative = line[i] == u'-';
    ++i;
  }
  int64_t value = 0;
  for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
    value = value * 10 + (line[i] - u'0');
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(negative ? -value : value);
}

HandOff ReadHandOff(int fd) {
  HandOff handOff;
  UnitReader reader(fd);
  std::u16string line;
  bool sawAny = false;
  ReadLine(reader, line, sawAny);
  handOff.target = LeadingInteger(line);
  while (ReadLine(reader, line, sawAny) && !line.empty()) handOff.paths.push_back(line);
  return handOff;
}

}  // namespace velmo::manager
