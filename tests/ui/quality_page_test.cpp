// The settings page: start positions and captions per target, the presets and the slider,
// the accept button against Enter, and what is stored.
#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

#include "common/format_code.h"
#include "engine/core/settings.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/quality_page.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

using test::EnsureApp;

// Every test starts with the application object in place and an emptied user settings file, so a
// position stored by one test never reaches the next.
class QualityPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    FreshUserKey();
  }

  // An empty per-user settings key, as the setup program leaves it without the Twk values.
  static void FreshUserKey() {
    // Truncating the file wipes any stored values and writes back only the section header. Reads
    // of the Twk values then find nothing, and the page falls back to its defaults.
    std::ofstream hive(test::EnvPath("VELMO_USER_HIVE"), std::ios::trunc);
    hive << "[Software\\Tarnwick Development\\Velmo\\Converter]\n";
  }

  // These helpers look controls up by their id from control_ids.h and cast them to the expected Qt
  // class.
  static QString Title(const QWidget* page, int id) {
    return FindControlAs<QGroupBox>(page, id)->title();
  }
  static QRadioButton* Radio(const QWidget* page, int id) {
    return FindControlAs<QRadioButton>(page, id);
  }
  static QSlider* Slider(const QWidget* page) { return FindControlAs<QSlider>(page, ids::kSlider); }
};

// For each target there is a case with nothing stored, one with a position inside the table, and
// one past its end that must fall back to the default. For MP3, stored 20 exceeds the maximum 13,
// so the slider opens at 8 with the caption 128kbps. The maximum is the last table index, so MP3's
// 14 rows give 13 and WMA's 21 rows give 20.
TEST_F(QualityPageTest, OpensPerTargetAtStoredOrDefaultPosition) {
  struct Case {
    uint32_t format;
    std::optional<uint32_t> stored;  // written to the format's Twk value before opening
    int position;
    int maximum;
    const char* sliderCaption;
    const char* qualityCaption;
  };
  const Case cases[] = {
      {kFormatMp3, std::nullopt, 8, 13, " Bitrate: 128kbps ", " Quality "},
      {kFormatMp3, 13, 13, 13, " Bitrate: 320kbps ", " Quality "},
      {kFormatMp3, 20, 8, 13, " Bitrate: 128kbps ", " Quality "},  // outside the table
      {kFormatWma, std::nullopt, 15, 20, " Bitrate: 96kbps ", " Quality "},
      {kFormatWma, 0, 0, 20, " Bitrate: 5kbps ", " Quality "},
      {kFormatWma, 21, 15, 20, " Bitrate: 96kbps ", " Quality "},
      {kFormatOgg, std::nullopt, 1, 5, " Bitrate: 128kbps ", " Quality "},
      {kFormatOgg, 5, 5, 5, " Bitrate: 350kbps ", " Quality "},
      {kFormatOgg, 6, 1, 5, " Bitrate: 128kbps ", " Quality "},
      {kFormatApe, std::nullopt, 2, 3, " Compression level: High ", " Compression level: "},
      {kFormatFlac, std::nullopt, 5, 8, " Compression level: 5 (normal) ", " Compression level: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " stored "
                                    << c.stored.value_or(999));
    // The key is reset per case, or the previous case's WriteTwk would be read back here.
    FreshUserKey();
    if (c.stored) {
      ASSERT_TRUE(settings::WriteTwk(c.format, *c.stored));
    }
    CVlmConvDlg2 page(c.format, nullptr, nullptr);
    EXPECT_EQ(Slider(&page)->value(), c.position);
    EXPECT_EQ(Slider(&page)->minimum(), 0);
    EXPECT_EQ(Slider(&page)->maximum(), c.maximum);
    EXPECT_EQ(Title(&page, ids::kBitrateGroup), QString::fromLatin1(c.sliderCaption));
    EXPECT_EQ(Title(&page, ids::kQualityGroup), QString::fromLatin1(c.qualityCaption));
    // The page always opens on the Normal preset, so the slider and its group stay disabled
    // whatever position was loaded.
    EXPECT_TRUE(Radio(&page, ids::kRadioNormal)->isChecked());
    EXPECT_FALSE(Slider(&page)->isEnabled());
    EXPECT_FALSE(FindControl(&page, ids::kBitrateGroup)->isEnabled());
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Velmora Audio Converter"));
  }
}

// WAV has no table: no preset is checked or enabled and the slider caption is empty, yet accepting
// still yields the Normal quality.
TEST_F(QualityPageTest, WavHasEveryQualityControlDisabledAndGivesNormal) {
  CVlmConvDlg2 page(kFormatWav, nullptr, nullptr);
  for (int id : {ids::kRadioLow, ids::kRadioNormal, ids::kRadioHigh, ids::kRadioCustom}) {
    EXPECT_FALSE(Radio(&page, id)->isChecked()) << id;
    EXPECT_FALSE(Radio(&page, id)->isEnabled()) << id;
  }
  EXPECT_FALSE(Slider(&page)->isEnabled());
  EXPECT_EQ(Title(&page, ids::kBitrateGroup), QString());
  page.show();
  page.PressAccept();
  EXPECT_EQ(page.result(), QDialog::Accepted);
  const QualityChoice choice = page.Choice();
  EXPECT_EQ(choice.quality, kQualityNormal);
  EXPECT_EQ(choice.bitrate, 0xFFFFFFFFu);
}

// Position 3 is APE's last row, so the caption switches from High to Extra high. Choosing a preset
// afterwards disables the slider without moving it.
TEST_F(QualityPageTest, CustomEnablesSliderAndMovingItRewritesTheCaption) {
  CVlmConvDlg2 page(kFormatApe, nullptr, nullptr);
  page.show();
  Radio(&page, ids::kRadioCustom)->click();
  EXPECT_TRUE(Slider(&page)->isEnabled());
  EXPECT_TRUE(FindControl(&page, ids::kBitrateGroup)->isEnabled());
  Slider(&page)->setValue(3);
  EXPECT_EQ(Title(&page, ids::kBitrateGroup), QStringLiteral(" Compression level: Extra high "));
  Radio(&page, ids::kRadioLow)->click();
  EXPECT_FALSE(Slider(&page)->isEnabled());
  EXPECT_EQ(Slider(&page)->value(), 3);  // keeps its place while disabled
}

// Position 13 is MP3's last row, 320kbps. The accept button returns that bitrate but stores the
// position, 13, not the bitrate.
TEST_F(QualityPageTest, AcceptButtonStoresThePositionAndReturnsItsValue) {
  CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
  page.show();
  Radio(&page, ids::kRadioCustom)->click();
  Slider(&page)->setValue(13);
  FindControlAs<QToolButton>(&page, ids::kAccept)->click();
  EXPECT_EQ(page.result(), QDialog::Accepted);
  EXPECT_EQ(page.Choice().quality, kQualityCustom);
  EXPECT_EQ(page.Choice().bitrate, 320u);
  EXPECT_EQ(settings::TwkMP3(), 13u);
}

// With High chosen, the quality reports the preset, but the bitrate is still the slider's WMA row
// 18, which is 192kbps, and 18 is what gets stored.
TEST_F(QualityPageTest, PresetStillStoresTheSliderAndReturnsItsValue) {
  CVlmConvDlg2 page(kFormatWma, nullptr, nullptr);
  page.show();
  Radio(&page, ids::kRadioCustom)->click();
  Slider(&page)->setValue(18);
  Radio(&page, ids::kRadioHigh)->click();
  page.PressAccept();
  EXPECT_EQ(page.Choice().quality, kQualityHigh);
  EXPECT_EQ(page.Choice().bitrate, 192u);
  EXPECT_EQ(settings::TwkWMA(), 18u);
}

// OGG position 4 is 256kbps. Enter on the focused radio returns it with Custom, while the stored 2
// stays. The 2 is rewritten before each key so both keys start alike.
TEST_F(QualityPageTest, EnterAcceptsWithoutStoring) {
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    ASSERT_TRUE(settings::WriteTwk(kFormatOgg, 2));
    CVlmConvDlg2 page(kFormatOgg, nullptr, nullptr);
    page.show();
    Radio(&page, ids::kRadioCustom)->click();
    Slider(&page)->setValue(4);
    // Enter with the focus on a control that is no button accepts without storing.
    Radio(&page, ids::kRadioCustom)->setFocus();
    QTest::keyClick(Radio(&page, ids::kRadioCustom), static_cast<Qt::Key>(key));
    EXPECT_EQ(page.result(), QDialog::Accepted);
    EXPECT_EQ(page.Choice().quality, kQualityCustom);
    EXPECT_EQ(page.Choice().bitrate, 256u);
    EXPECT_EQ(settings::TwkOGG(), 2u);
  }
}

// Enter activates whichever tool button or link has the focus. On accept it stores the moved
// position 10, on cancel it rejects and keeps 3, and on the filter link it runs the filter
// callback once and leaves the page open.
TEST_F(QualityPageTest, EnterPressesTheFocusedButtonOrLink) {
  struct Case {
    int focus;
    int result;       // of the page once Enter is handled
    uint32_t stored;  // TwkMP3 afterwards (3 before)
    int filterRuns;
  };
  const Case cases[] = {
      {ids::kAccept, QDialog::Accepted, 10, 0},
      {ids::kCancelSettings, QDialog::Rejected, 3, 0},
      {ids::kFilterLink, -1, 3, 1},  // the filter box opens; the page stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    ASSERT_TRUE(settings::WriteTwk(kFormatMp3, 3));
    FilterState state;
    int filterRuns = 0;
    CVlmConvDlg2 page(
        kFormatMp3,
        [&]() -> FilterState& {
          ++filterRuns;
          // The filter box runs modally: close it as soon as it is up.
          QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
          });
          return state;
        },
        nullptr);
    // -1 marks a page that was neither accepted nor rejected, which is what the link case expects
    // together with a still visible page.
    page.setResult(-1);
    page.show();
    test::Drain();
    Slider(&page)->setValue(10);
    QWidget* target = FindControl(&page, c.focus);
    target->setFocus();
    // The key must reach the intended control, or the case would exercise a different path.
    ASSERT_EQ(page.focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
    test::Drain();
    EXPECT_EQ(page.result(), c.result);
    EXPECT_EQ(page.isVisible(), c.result == -1);
    EXPECT_EQ(settings::TwkMP3(), c.stored);
    EXPECT_EQ(filterRuns, c.filterRuns);
  }
}

// Escape and the cancel button both reject. The slider moves to 10 and 11 are dropped, so the 3
// written first remains.
TEST_F(QualityPageTest, EscapeAndCancelButtonCancelWithoutStoring) {
  ASSERT_TRUE(settings::WriteTwk(kFormatMp3, 3));
  {
    CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
    page.show();
    Slider(&page)->setValue(10);
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_EQ(page.result(), QDialog::Rejected);
  }
  {
    CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
    page.show();
    Slider(&page)->setValue(11);
    FindControlAs<QToolButton>(&page, ids::kCancelSettings)->click();
    EXPECT_EQ(page.result(), QDialog::Rejected);
  }
  EXPECT_EQ(settings::TwkMP3(), 3u);
}

TEST_F(QualityPageTest, TooltipsOfTheButtonsAndLogo) {
  CVlmConvDlg2 page(kFormatMp3, nullptr, nullptr);
  EXPECT_EQ(FindControl(&page, ids::kAccept)->toolTip(), QStringLiteral("Accept settings"));
  EXPECT_EQ(FindControl(&page, ids::kCancelSettings)->toolTip(), QStringLiteral("Cancel conversion"));
  EXPECT_EQ(FindControl(&page, ids::kConfigure)->toolTip(), QStringLiteral("Configure converter"));
  EXPECT_EQ(FindControl(&page, ids::kSettingsLogo)->toolTip(),
            QStringLiteral("Logo bitmap. Click to visit Tarnwick Development homepage."));
}

}  // namespace
}  // namespace velmo::engine::qtui
