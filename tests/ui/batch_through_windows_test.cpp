// A whole batch through the converter component and the windows: the search wait window, the
// settings page accepted with its button, the progress page running the real job, the
// already-converted question asked from the job thread, and the report at the end.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/core/converter_object.h"
#include "engine/ui/qt/progress_page.h"
#include "engine/ui/qt/quality_page.h"
#include "platform/com.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

namespace fs = std::filesystem;

TEST(BatchThroughWindows, SettingsPageProgressPageQuestionAndReport) {
  test::EnsureApp();
  const fs::path dir = fs::path(test::EnvPath("VELMO_TEST_TMP")) / "batch";
  fs::create_directories(dir);
  const fs::path fixture = fs::path(VELMO_FIXTURES_DIR) / "wav_s16_22k_mono_list_id3.wav";
  fs::copy_file(fixture, dir / "a.wav");
  fs::copy_file(fixture, dir / "b.wav");
  { std::ofstream existing(dir / "b.flac"); existing << "older"; }
  {
    std::ofstream hive(test::EnvPath("VELMO_USER_HIVE"), std::ios::trunc);
    hive << "[Software\\Tarnwick Development\\Velmo\\Converter]\n\"BeepOn\"=dword:00000000\n";
  }

  // Accept the settings page with its button as soon as it is up.
  int pagesAccepted = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* page = qobject_cast<CVlmConvDlg2*>(w)) {
        ++pagesAccepted;
        page->PressAccept();
      }
    }
  });
  driver.start(5);

  // First the question (Skip All), then the report, shown over the progress page.
  std::vector<MessageBoxRequest> asked;
  bool reportOverProgressPage = false;
  SetMessageBoxHook([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    if (request.buttons == BoxButtons::YesNo) return BoxAnswer::Yes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<CVlmConvDlg3*>(w) && w->isVisible()) reportOverProgressPage = request.owned;
    }
    return BoxAnswer::Ok;
  });
  com::ComPtr<ConverterObject> converter(new ConverterObject(), false);
  ASSERT_EQ(converter->Init(kFormatFlac), com::S_OK);
  com::Bstr folder(dir.u16string());
  ASSERT_EQ(converter->AddSourceFile(folder.get()), com::S_OK);
  ASSERT_EQ(converter->QuerySettings(), com::S_OK);
  EXPECT_EQ(pagesAccepted, 1);
  uint32_t quality = 0;
  converter->get_Quality(&quality);
  EXPECT_EQ(quality, kQualityNormal);
  ASSERT_EQ(converter->Convert(), com::S_OK);
  driver.stop();
  SetMessageBoxHook({});
  EXPECT_TRUE(reportOverProgressPage);

  EXPECT_GT(fs::file_size(dir / "a.flac"), 1000u);
  EXPECT_EQ(fs::file_size(dir / "b.flac"), 5u);  // skipped, left as it was
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].yesLabel, QStringLiteral("Skip All"));
  EXPECT_EQ(asked[0].noLabel, QStringLiteral("Reconvert All"));
  EXPECT_EQ(asked[1].caption, QStringLiteral("Velmora Audio Converter"));
  EXPECT_EQ(asked[1].text,
            QStringLiteral("Skipped ") + QString::fromStdString((dir / "b.flac").string()) +
                QStringLiteral("\n"));
  converter->Shutdown();
}

}  // namespace
}  // namespace velmo::engine::qtui
