/*
 * Tests for mapping Vorbis comment strings onto a TagRecord and building them back from one. The
 * read cases feed comments in order through ApplyVorbisComment and check one field chosen by
 * member pointer; the write cases check entry order, the fixed encoder entry and how invalid or
 * long text is handled; the last case ties the reader and writer to the same key table.
 */
#include "engine/tags/vorbis_comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::tags {
namespace {

struct ReadCase {
  std::vector<std::string> comments;
  // Pointer to the TagRecord member the case checks, so one test body covers every field.
  std::string TagRecord::*field;
  std::string expected;
};

class VorbisCommentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VorbisCommentRead, MapsCommentsOntoTheRecord) {
  TagRecord r;
  // Comments are applied in list order, so a later comment for the same field overwrites an
  // earlier one.
  for (const std::string& c : GetParam().comments) ApplyVorbisComment(c, r);
  EXPECT_EQ(r.*GetParam().field, GetParam().expected);
}

const std::string kLong(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, VorbisCommentRead,
    ::testing::Values(
        ReadCase{{"TITLE=x", "Title=y"}, &TagRecord::title, "y"},         // last key wins
        ReadCase{{"date=2004"}, &TagRecord::year, "2004"},
        ReadCase{{"TRACKNUMBER=02/10"}, &TagRecord::track, "02/10"},
        ReadCase{{"Location=http://a/b=c"}, &TagRecord::url, "http://a/b=c"},  // first '=' splits
        ReadCase{{"eNcOdEr=lib"}, &TagRecord::encoder, "lib"},
        ReadCase{{"copyright=(c)", "comment=hi"}, &TagRecord::comment, "hi"},
        ReadCase{{"title=" + kLong}, &TagRecord::title, kLong},             // kept whole
        ReadCase{{"title=caf\xC3\xA9"}, &TagRecord::title, "caf\xC3\xA9"},  // UTF-8 bytes kept
        ReadCase{{"title=ok", "title=bad\xC3"}, &TagRecord::title, "ok"},   // invalid UTF-8 skipped
        ReadCase{{std::string("title=a\0b", 9)}, &TagRecord::title, "a"},   // stops at a zero byte
        ReadCase{{"titles=no"}, &TagRecord::title, ""},
        ReadCase{{"title"}, &TagRecord::title, ""}));

// Each of these is refused with false: no '=', a key outside the table, an empty string and an
// empty key, and none touches the record.
TEST(VorbisCommentRead, CommentsWithoutEqualsOrUnknownKeysChangeNothing) {
  TagRecord r;
  EXPECT_FALSE(ApplyVorbisComment("foo", r));
  EXPECT_FALSE(ApplyVorbisComment("rating=5", r));
  EXPECT_FALSE(ApplyVorbisComment("", r));
  EXPECT_FALSE(ApplyVorbisComment("=value", r));
  EXPECT_TRUE(r.Empty());
}

// Fields are assigned in reverse so the expected order can only come from the table, not from
// assignment order.
TEST(VorbisCommentWrite, EntriesFollowTheTableOrderWithTheEncoderLast) {
  TagRecord r;
  r.encoder = "enc";
  r.url = "u";
  r.track = "3";
  r.genre = "g";
  r.copyright = "c";
  r.year = "1999";
  r.comment = "co";
  r.album = "al";
  r.artist = "ar";
  r.title = "t";
  EXPECT_EQ(BuildVorbisComments(r),
            (std::vector<std::string>{"title=t", "artist=ar", "album=al", "comment=co",
                                      "date=1999", "copyright=c", "genre=g", "tracknumber=3",
                                      "location=u", "encoder=enc"}));
}

// The encoder entry appears even when every field is empty, with the converter's own text.
TEST(VorbisCommentWrite, EmptyRecordGivesOnlyTheEncoderEntry) {
  EXPECT_EQ(BuildVorbisComments(TagRecord{}),
            std::vector<std::string>{"encoder=Velmora Audio Converter 3.12"});
}

// An invalid title is dropped, and an invalid encoder value is replaced by the fixed encoder text
// rather than removed.
TEST(VorbisCommentWrite, InvalidTextIsLeftOutAndLongTextKept) {
  TagRecord r;
  r.title = "bad\xFF";
  r.encoder = "bad\xC0";
  r.album = std::string(5000, 'a');
  const auto entries = BuildVorbisComments(r);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "album=" + r.album);
  EXPECT_EQ(entries[1], "encoder=Velmora Audio Converter 3.12");
}

// Every key the reader accepts fills a field that the writer emits exactly once, so the entry
// count equals the table size.
TEST(VorbisCommentKeys, ReaderAndWriterShareOneTable) {
  TagRecord r;
  for (const VorbisCommentKey& k : VorbisCommentKeys()) {
    EXPECT_TRUE(ApplyVorbisComment(std::string(k.key) + "=v", r)) << k.key;
  }
  const auto entries = BuildVorbisComments(r);
  EXPECT_EQ(entries.size(), VorbisCommentKeys().size());
}

}  // namespace
}  // namespace velmo::tags
