// Reading the hand-off: units, lines, the end markers and the leading number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "manager/handoff.h"

namespace velmo::manager {
namespace {

// Writes each UTF-16 unit as two bytes, low byte first, with no byte order mark. For example, é
// (0x00E9) becomes E9 00.
std::vector<uint8_t> Units(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

// Feeds bytes through a pipe in the given pieces and reads the hand-off back.
HandOff Read(const std::vector<uint8_t>& bytes, size_t piece = 0) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The writer runs on its own thread because a pipe holds only a limited amount. Writing
  // everything before reading would block on large inputs. With a nonzero piece size, the 1 ms
  // pause between pieces makes the reader see partial reads.
  std::thread writer([&] {
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t n = piece ? std::min(piece, bytes.size() - at) : bytes.size() - at;
      EXPECT_EQ(write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
      at += n;
      if (piece) usleep(1000);
    }
    // Closing the write end is what gives the reader end-of-file, so ReadHandOff can return.
    close(fds[1]);
  });
  HandOff h = ReadHandOff(fds[0]);
  writer.join();
  close(fds[0]);
  return h;
}

TEST(HandOff, Lines) {
  struct Case {
    const char* what;
    std::u16string input;
    int32_t target;
    std::vector<std::u16string> paths;
  };
  // In the byte order mark case the target is 0 because U+FEFF is not a digit, as "x7" gives 0
  // below, yet the path after it is still read. An empty line or a 0xFFFF unit stops reading.
  const Case cases[] = {
      {"two paths", u"2\n/music/a.wav\n/\n", 2, {u"/music/a.wav", u"/"}},
      {"empty line ends the message", u"3\n/a\n\n/b\n", 3, {u"/a"}},
      {"last line without line feed", u"6\n/a\n/b", 6, {u"/a", u"/b"}},
      {"carriage return stays", u"1\n/a\r\n", 1, {u"/a\r"}},
      {"byte order mark first", u"\uFEFF2\n/a\n", 0, {u"/a"}},
      {"digits then letters", u"2abc\n/a\n", 2, {u"/a"}},
      {"0xFFFF ends the input", u"4\n/a\n\uFFFF/b\n", 4, {u"/a"}},
      {"target only", u"5\n", 5, {}},
      {"nothing at all", u"", 0, {}},
      {"white space and sign", u"  +6\n", 6, {}},
      {"non-Latin path", u"1\n/música/日本/я.wav\n", 1, {u"/música/日本/я.wav"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const HandOff h = Read(Units(tc.input));
    EXPECT_EQ(h.target, tc.target);
    EXPECT_EQ(h.paths, tc.paths);
  }
}

TEST(HandOff, OddPiecesDoNotShiftTheUnits) {
  const auto bytes = Units(u"2\n/some/long/path/é.wav\n/other\n");
  // Odd piece sizes split units between reads: with 1, every unit arrives as two separate bytes.
  // The reader must therefore carry a lone byte over to the next read.
  for (size_t piece : {1u, 3u, 7u}) {
    const HandOff h = Read(bytes, piece);
    EXPECT_EQ(h.target, 2);
    EXPECT_EQ(h.paths, (std::vector<std::u16string>{u"/some/long/path/é.wav", u"/other"})) << piece;
  }
}

TEST(HandOff, LargeInputSpansSeveralReads) {
  std::u16string input = u"1\n";
  std::vector<std::u16string> expected;
  // Each line is 22 units, or 44 bytes, so 2000 lines come to about 88,000 bytes.
  for (int i = 0; i < 2000; ++i) {
    expected.push_back(u"/folder/file-number-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    input += expected.back() + u"\n";
  }
  const HandOff h = Read(Units(input));
  EXPECT_EQ(h.paths, expected);
}

TEST(HandOff, LeadingInteger) {
  EXPECT_EQ(LeadingInteger(u"42"), 42);
  EXPECT_EQ(LeadingInteger(u"-3x"), -3);
  EXPECT_EQ(LeadingInteger(u"\t 7"), 7);
  EXPECT_EQ(LeadingInteger(u"x7"), 0);
  EXPECT_EQ(LeadingInteger(u""), 0);
  // Values past the int32 range clamp to 2147483647 rather than wrapping.
  EXPECT_EQ(LeadingInteger(u"99999999999"), 2147483647);
}

}  // namespace
}  // namespace velmo::manager
