// The picture tour offscreen: titles, button texts and states per page, and the file manager
// opened however the tour is closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "intro/intro_wizard.h"
#include "tests/common/qt_app.h"

namespace velmo::intro {
namespace {

// Reads the whole file named by VELMO_OPEN_LOG into one string. The way-out test expects exactly
// the home folder followed by a single line feed, so two openings or a missing line feed both
// fail.
std::string Opened() {
  std::ifstream in(std::getenv("VELMO_OPEN_LOG"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both conditions are needed: a button that is enabled but hidden, or shown but disabled, counts
// as not usable.
bool Usable(QWizard& w, QWizard::WizardButton which) {
  QAbstractButton* b = w.button(which);
  return b->isVisible() && b->isEnabled();
}

TEST(IntroWizard, PagesTitlesAndButtons) {
  test::TestApp();
  IntroWizard wizard;
  wizard.show();
  EXPECT_EQ(wizard.button(QWizard::BackButton)->text(), QStringLiteral("< Back"));
  EXPECT_EQ(wizard.button(QWizard::NextButton)->text(), QStringLiteral("Next >"));
  // Finish carries the same "Next >" text as Next, so on the last page only which button is shown
  // changes, not its wording.
  EXPECT_EQ(wizard.button(QWizard::FinishButton)->text(), QStringLiteral("Next >"));
  EXPECT_EQ(wizard.button(QWizard::CancelButton)->text(), QStringLiteral("Close"));
  // Page ids start at 1, and Next is clicked only before the last page, so the loop ends on page
  // kPageCount with Finish shown. The title text fixes the total at six.
  for (int page = 1; page <= kPageCount; ++page) {
    EXPECT_EQ(wizard.currentId(), page);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Quick Introduction (%1 of 6)").arg(page));
    EXPECT_EQ(Usable(wizard, QWizard::BackButton), page > 1) << page;
    EXPECT_EQ(Usable(wizard, QWizard::NextButton), page < kPageCount) << page;
    EXPECT_EQ(Usable(wizard, QWizard::FinishButton), page == kPageCount) << page;
    EXPECT_TRUE(Usable(wizard, QWizard::CancelButton)) << page;
    if (page < kPageCount) wizard.button(QWizard::NextButton)->click();
  }
  // One Back from the last page must land on page 5, whose title is checked below.
  wizard.button(QWizard::BackButton)->click();
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Quick Introduction (5 of 6)"));
}

// However the tour ends, the home folder is opened in the file manager.
TEST(IntroWizard, EveryWayOutOpensTheFileManager) {
  test::TestApp();
  const struct { const char* what; std::function<void(IntroWizard&)> act; } cases[] = {
      {"Close on page 1", [](IntroWizard& w) { w.button(QWizard::CancelButton)->click(); }},
      {"the last page's Next >", [](IntroWizard& w) {
         for (int i = 1; i < kPageCount; ++i) w.button(QWizard::NextButton)->click();
         w.button(QWizard::FinishButton)->click();
       }},
      {"close box", [](IntroWizard& w) { w.close(); }},
  };
  for (const auto& c : cases) {
    // The log is removed before each case, so text written by the previous case cannot satisfy
    // this one's check.
    std::filesystem::remove(std::getenv("VELMO_OPEN_LOG"));
    // The action is queued before RunIntro is called, so it can only fire once an event loop runs
    // inside RunIntro. That is also why capturing c by reference holds until the action has run.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Acts on the first visible IntroWizard among the top-level windows. If none is shown, a
        // failure is recorded and the tour is left open.
        if (auto* wizard = qobject_cast<IntroWizard*>(w); wizard && wizard->isVisible()) {
          c.act(*wizard);
          return;
        }
      }
      ADD_FAILURE() << "no tour shown";
    });
    EXPECT_EQ(RunIntro(), 0) << c.what;
    EXPECT_EQ(Opened(), QDir::homePath().toStdString() + "\n") << c.what;
  }
}

// Every page's picture is built into the program at the size it was rendered.
TEST(IntroWizard, EveryPageHasItsPicture) {
  test::TestApp();
  for (int page = 1; page <= kPageCount; ++page) {
    // A missing or unreadable resource gives a null image, whose size fails the comparison.
    const QImage picture(QStringLiteral(":/velmora/intro/page%1.png").arg(page));
    EXPECT_EQ(picture.size(), QSize(480, 300)) << page;
  }
}

}  // namespace
}  // namespace velmo::intro
