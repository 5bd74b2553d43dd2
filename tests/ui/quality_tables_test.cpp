/*
 * Checks the per-format quality tables against fixed expectations: each target's value and label
 * rows, its default slider position and caption, the start position picked from a stored value,
 * which custom values each target accepts, and how a preset or custom value becomes the encoder's
 * number. The functions under test are free functions keyed by a format code. Each test builds a
 * case table and loops over it, with SCOPED_TRACE naming the failing case. WAV and unknown codes
 * give an empty table and empty slider captions.
 */
#include "engine/ui/quality_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/format_code.h"

namespace velmo::engine::quality {
namespace {

// One expected table per target. values and labels are parallel vectors indexed by slider
// position, and defaultPosition is an index into them.
struct TableCase {
  uint32_t format;
  std::vector<uint32_t> values;
  std::vector<std::string> labels;
  uint32_t defaultPosition;
  std::string defaultCaption;
};

const TableCase kTables[] = {
    {kFormatMp3,
     {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
     {"32kbps", "40kbps", "48kbps", "56kbps", "64kbps", "80kbps", "96kbps", "112kbps", "128kbps",
      "160kbps", "192kbps", "224kbps", "256kbps", "320kbps"},
     8,
     " Bitrate: 128kbps "},
    {kFormatWma,
     {5, 6, 8, 10, 12, 16, 20, 22, 32, 36, 40, 44, 48, 64, 80, 96, 128, 160, 192, 256, 320},
     {"5kbps",  "6kbps",  "8kbps",  "10kbps", "12kbps",  "16kbps",  "20kbps",
      "22kbps", "32kbps", "36kbps", "40kbps", "44kbps",  "48kbps",  "64kbps",
      "80kbps", "96kbps", "128kbps", "160kbps", "192kbps", "256kbps", "320kbps"},
     15,
     " Bitrate: 96kbps "},
    {kFormatOgg,
     {112, 128, 160, 192, 256, 350},
     {"112kbps", "128kbps", "160kbps", "192kbps", "256kbps", "350kbps"},
     1,
     " Bitrate: 128kbps "},
    {kFormatApe, {1000, 2000, 3000, 4000}, {"Fast", "Normal", "High", "Extra high"}, 2,
     " Compression level: High "},
    {kFormatFlac,
     {10, 1, 2, 3, 4, 5, 6, 7, 8},
     {"0 (fastest)", "1", "2", "3", "4", "5 (normal)", "6", "7", "8 (highest)"},
     5,
     " Compression level: 5 (normal) "},
};

TEST(QualityTables, EveryFormatHasItsRowsDefaultAndCaption) {
  for (const auto& c : kTables) {
    SCOPED_TRACE(c.format);
    const auto rows = Table(c.format);
    ASSERT_EQ(rows.size(), c.values.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].value, c.values[i]);
      EXPECT_EQ(rows[i].label, c.labels[i]);
      // ValueAt must agree with the Table row at the same index, so the slider position and the
      // table stay interchangeable.
      EXPECT_EQ(ValueAt(c.format, static_cast<uint32_t>(i)), c.values[i]);
    }
    EXPECT_EQ(DefaultPosition(c.format), c.defaultPosition);
    EXPECT_EQ(StartPosition(c.format, std::nullopt), c.defaultPosition);
    EXPECT_EQ(SliderGroupCaption(c.format, c.defaultPosition), c.defaultCaption);
    // One past the last index is the boundary. There ValueAt has no value and the caption is
    // empty, for example index 14 for MP3's 14 rows.
    EXPECT_FALSE(ValueAt(c.format, static_cast<uint32_t>(rows.size())).has_value());
    EXPECT_EQ(SliderGroupCaption(c.format, static_cast<uint32_t>(rows.size())), "");
  }
  // WAV and the codes 0 and 7 have no rows at all.
  EXPECT_TRUE(Table(kFormatWav).empty());
  EXPECT_TRUE(Table(0).empty());
  EXPECT_TRUE(Table(7).empty());
  EXPECT_EQ(SliderGroupCaption(kFormatWav, 0), "");
}

TEST(QualityTables, QualityGroupCaptionNamesCompressionForLosslessTargets) {
  EXPECT_EQ(QualityGroupCaption(kFormatApe), " Compression level: ");
  EXPECT_EQ(QualityGroupCaption(kFormatFlac), " Compression level: ");
  EXPECT_EQ(QualityGroupCaption(kFormatMp3), " Quality ");
  EXPECT_EQ(QualityGroupCaption(kFormatWav), " Quality ");
}

// A stored position is used only inside the table. MP3's 14 is one past its last index 13, so it
// falls back to the default 8. APE and FLAC ignore even a valid 0 because they do not remember
// positions, and WAV always starts at 0.
TEST(QualityTables, StoredPositionsAreUsedOnlyInsideTheTableAndOnlyWhereRemembered) {
  struct Case {
    uint32_t format;
    std::optional<uint32_t> stored;
    uint32_t expected;
  };
  const Case cases[] = {
      {kFormatMp3, 13, 13},   {kFormatMp3, 0, 0},      {kFormatMp3, 14, 8},
      {kFormatMp3, 20, 8},    {kFormatMp3, 0xFFFFFFFFu, 8},
      {kFormatWma, 20, 20},   {kFormatWma, 21, 15},    {kFormatOgg, 5, 5},
      {kFormatOgg, 6, 1},     {kFormatApe, 0, 2},      {kFormatFlac, 0, 5},
      {kFormatWav, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " stored " << c.stored.value_or(999));
    EXPECT_EQ(StartPosition(c.format, c.stored), c.expected);
  }
  EXPECT_TRUE(RemembersPosition(kFormatMp3));
  EXPECT_TRUE(RemembersPosition(kFormatWma));
  EXPECT_TRUE(RemembersPosition(kFormatOgg));
  EXPECT_FALSE(RemembersPosition(kFormatApe));
  EXPECT_FALSE(RemembersPosition(kFormatFlac));
  EXPECT_FALSE(RemembersPosition(kFormatWav));
}

// As the cases show, MP3, WMA and APE refuse a value that lies between two rows, such as MP3 100
// or APE 2500. OGG takes 200, which is not a row, but refuses 111 and 351 just outside 112 to 350.
// FLAC takes 0 to 8, including 0 although its row stores 10. WAV takes anything, and an unknown
// code nothing.
TEST(QualityTables, CustomValuesAcceptedPerTarget) {
  struct Case {
    uint32_t format;
    uint32_t value;
    bool accepted;
  };
  const Case cases[] = {
      {kFormatMp3, 128, true},  {kFormatMp3, 100, false}, {kFormatMp3, 320, true},
      {kFormatWma, 192, true},  {kFormatWma, 5, true},    {kFormatWma, 7, false},
      {kFormatOgg, 200, true},  {kFormatOgg, 111, false}, {kFormatOgg, 350, true},
      {kFormatOgg, 351, false}, {kFormatApe, 3000, true}, {kFormatApe, 2500, false},
      {kFormatApe, 0, false},   {kFormatApe, 5000, false}, {kFormatFlac, 8, true},
      {kFormatFlac, 0, true},   {kFormatFlac, 9, false},  {kFormatWav, 12345, true},
      {0, 128, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " value " << c.value);
    EXPECT_EQ(IsAcceptedCustomValue(c.format, c.value), c.accepted);
  }
}

// The presets give 0, 1 and 2 and ignore the value. Custom multiplies by 1000, so 320 becomes
// 320000 and APE's last row 4000 becomes 4000000.
TEST(QualityTables, EncoderReceivesPresetCodeOrCustomValueTimesThousand) {
  EXPECT_EQ(EncoderQualityValue(kQualityLow, 320), 0u);
  EXPECT_EQ(EncoderQualityValue(kQualityNormal, 320), 1u);
  EXPECT_EQ(EncoderQualityValue(kQualityHigh, 320), 2u);
  EXPECT_EQ(EncoderQualityValue(kQualityCustom, 320), 320000u);
  // FLAC level 0 travels as 10 and arrives as 10000, apart from the low preset's 0.
  EXPECT_EQ(EncoderQualityValue(kQualityCustom, *ValueAt(kFormatFlac, 0)), 10000u);
  EXPECT_EQ(EncoderQualityValue(kQualityCustom, *ValueAt(kFormatApe, 3)), 4000000u);
}

}  // namespace
}  // namespace velmo::engine::quality
