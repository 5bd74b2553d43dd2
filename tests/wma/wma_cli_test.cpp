// WMA sources through the whole engine (velmo-convert, the converter component, the job, the WMA
// decoder over the reader component, the FLAC writer): every fixture converts with its tags, a
// complete source may be deleted, and a source that is cut short or partly undecodable is
// converted as far as it goes, reported once and kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/format_code.h"
#include "engine/decoders/decoder.h"
#include "tests/common/codec_pump.h"
#include "tests/common/run_program.h"
#include "tests/flac/flac_test_support.h"

namespace velmo::wmatest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Converted {
  std::vector<uint8_t> pcm;
  tags::TagRecord tags;
};

Converted ReadFlac(const std::string& path) {
  Converted c;
  auto decoder = engine::CreateDecoder(kFormatFlac);
  EXPECT_TRUE(decoder);
  if (!decoder || decoder->Open(path.c_str()) != 0) return c;
  EXPECT_NE(decoder->DoGetFormat(), nullptr);
  if (const tags::TagRecord* t = decoder->DoGetTagData()) c.tags = *t;
  c.pcm = testsupport::ReadAll(*decoder).pcm;
  return c;
}

TEST(WmaCli, EveryFixtureConvertsWithItsTagsAndCutSourcesAreKept) {
  const std::string dir = flactest::ScratchDir("wma-cli");
  const std::vector<std::string> names = {"wmalossless_sine", "wmapro_title", "wmav2_tags",
                                          "wmavoice_unicode_tags_pictures"};
  for (const std::string& name : names) {
    fs::copy_file(flactest::FixturePath(name + ".wma"), dir + "/" + name + ".wma");
    fs::permissions(dir + "/" + name + ".wma", fs::perms::owner_write, fs::perm_options::add);
  }
  const auto run = testsupport::RunProgram({testsupport::BuiltProgram("velmo-convert"), "--to", "flac",
                                            "--delete-source", "--quiet", dir});
  EXPECT_EQ(run.status, 1) << "problems were listed";
  const auto lines = LinesOf(run.err);
  // The cut file converts as far as it goes; the whole Voice file with packets FFmpeg cannot
  // decode is a read error (its target removed). Both sources are kept.
  const std::pair<const char*, const char*> reported[] = {
      {"wmav2_tags", ": the source is shorter than its header says."},
      {"wmavoice_unicode_tags_pictures", ": read error."},
  };
  for (const auto& [name, ending] : reported) {
    const std::string line = dir + "/" + name + ".wma" + ending;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << run.err;
    EXPECT_TRUE(fs::exists(dir + "/" + name + ".wma")) << "the source is kept";
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("shorter than its header") != std::string::npos; }),
            1)
      << run.err;
  EXPECT_FALSE(fs::exists(dir + "/wmavoice_unicode_tags_pictures.flac"));
  for (const char* whole : {"wmalossless_sine", "wmapro_title"}) {
    EXPECT_FALSE(fs::exists(dir + "/" + std::string(whole) + ".wma")) << "a complete source may go";
  }

  const Converted lossless = ReadFlac(dir + "/wmalossless_sine.flac");
  EXPECT_EQ(flactest::Md5Hex(lossless.pcm), "cfe3d9dabadeab2cbf2ca235274b7f76");
  EXPECT_EQ(lossless.tags.title, "");
  EXPECT_EQ(lossless.tags.encoder, "Velmora Audio Converter 3.12");

  const Converted v2 = ReadFlac(dir + "/wmav2_tags.flac");
  EXPECT_EQ(v2.pcm.size(), 36864u * 4) << "the part the cut file holds";
  EXPECT_EQ(v2.tags.title, "Señor Flamingos Adieu");
  EXPECT_EQ(v2.tags.artist, "Kaizers Orchestra");
  EXPECT_EQ(v2.tags.album, "Live at Vega");
  EXPECT_EQ(v2.tags.track, "6/15");
  EXPECT_EQ(v2.tags.year, "2006");

  EXPECT_EQ(ReadFlac(dir + "/wmapro_title.flac").tags.title, "test");
}

TEST(WmaCli, UnreadableWmaFilesAreReportedAndKept) {
  const std::string dir = flactest::ScratchDir("wma-cli-bad");
  flactest::WriteFileBytes(dir + "/empty.wma", {});
  fs::copy_file(std::string(VELMO_SOURCE_DIR) + "/tests/wma/data/video_only.asf", dir + "/video.wma");
  const auto run = testsupport::RunProgram({testsupport::BuiltProgram("velmo-convert"), "--to", "wav",
                                            "--delete-source", "--quiet", dir});
  EXPECT_EQ(run.status, 1);
  const auto lines = LinesOf(run.err);
  for (const char* name : {"empty.wma", "video.wma"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error opening " + dir + "/" + name), 1) << run.err;
    EXPECT_TRUE(fs::exists(dir + "/" + name));
  }
  EXPECT_FALSE(fs::exists(dir + "/empty.wav"));
  EXPECT_FALSE(fs::exists(dir + "/video.wav"));
}

}  // namespace
}  // namespace velmo::wmatest
