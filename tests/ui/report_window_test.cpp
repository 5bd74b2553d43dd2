// The end-of-batch report window and the real message boxes: a long report fits the screen and
// scrolls, a short one stays small, Enter closes it; a box comes up raised and active over its
// owner, with the theme's icon (or none) and buttons without pictures.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/ui/qt/message_boxes.h"
#include "engine/ui/qt/report_window.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

// Each line has a path segment of pathLength 'x' characters and ends in a newline. That trailing
// newline is why the check appends one to the window's text before comparing.
QString ReportText(int lines, int pathLength = 40) {
  QString text;
  for (int line = 1; line <= lines; ++line) {
    text += QStringLiteral("/music/%1/track %2.wav: cannot read the file.\n")
                .arg(QString(pathLength, QLatin1Char('x')))
                .arg(line);
  }
  return text;
}

// report is set, so the window that comes up is expected to be a ReportWindow rather than a
// message box.
MessageBoxRequest Report(const QString& text) {
  MessageBoxRequest request;
  request.caption = QStringLiteral("Velmora Audio Converter");
  request.text = text;
  request.report = true;
  return request;
}

// Shows the request as the engine does and hands the window that comes up to `check`, which
// must close it.
template <typename Window>
BoxAnswer ShowAndCheck(QWidget* owner, const MessageBoxRequest& request,
                       const std::function<void(Window*)>& check) {
  // ShowMessageBox runs its own modal loop, so the check runs from a 5 ms timer that polls for a
  // visible active modal widget of type Window. seen limits the check to one run, and it fails the
  // test if the window never appeared.
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
    if (!window || seen || !window->isVisible()) return;
    seen = true;
    check(window);
  });
  poll.start(5);
  const BoxAnswer answer = ShowMessageBox(owner, request);
  EXPECT_TRUE(seen);
  return answer;
}

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
};

TEST_F(ReportWindowTest, ReportsOfAnyLengthFitTheScreenAndKeepTheirLines) {
  struct Case {
    int lines;
    int pathLength;
    bool scrolls;
  };
  // One short line must not scroll, 80 lines scroll vertically, and three lines with 400-character
  // paths scroll sideways only.
  const Case cases[] = {{1, 10, false}, {80, 40, true}, {3, 400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const QString text = ReportText(c.lines, c.pathLength);
    const BoxAnswer answer =
        ShowAndCheck<ReportWindow>(nullptr, Report(text), [&](ReportWindow* window) {
          test::Drain();
          const QRect screen = window->screen()->availableGeometry();
          // The frame, title bar included, has to lie inside the screen's available area.
          EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().height();
          EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora Audio Converter"));
          EXPECT_EQ(window->list()->toPlainText() + QStringLiteral("\n"), text);
          EXPECT_EQ(window->summary()->text(), ReportWindow::SummaryText(c.lines));
          EXPECT_EQ(window->list()->verticalScrollBar()->maximum() > 0, c.scrolls);
          if (c.pathLength > 100) {
            EXPECT_GT(window->list()->horizontalScrollBar()->maximum(), 0);
          }
          if (c.lines == 1) {
            EXPECT_LT(window->height(), screen.height() / 2);
          }
          EXPECT_TRUE(window->isSizeGripEnabled());
          // The window stays below its maximum height, so the size grip can still enlarge it.
          EXPECT_GT(window->maximumHeight(), window->height());
          // Enter closes the report wherever the focus is in it.
          window->list()->setFocus();
          QTest::keyClick(window->list(), Qt::Key_Return);
        });
    EXPECT_EQ(answer, BoxAnswer::Ok);
  }
  EXPECT_EQ(ReportWindow::SummaryText(1), QStringLiteral("Conversion finished with 1 message:"));
  EXPECT_EQ(ReportWindow::SummaryText(80), QStringLiteral("Conversion finished with 80 messages:"));
}

// The box must be parented to the page and active, with no pictures on its buttons. Its icon is
// empty when the theme has none, and otherwise matches the box's device pixel ratio. No is the
// default, so clicking Yes proves the click, not the default, set the answer.
TEST_F(ReportWindowTest, BoxComesUpActiveOverItsOwnerWithPlainButtons) {
  QWidget page;
  page.resize(400, 200);
  page.show();
  QApplication::setActiveWindow(&page);
  test::Drain();
  MessageBoxRequest question;
  question.caption = QStringLiteral("Velmora Audio Converter");
  question.text = QStringLiteral("Do you really want to cancel processing?");
  question.icon = BoxIcon::Question;
  question.buttons = BoxButtons::YesNo;
  question.defaultAnswer = BoxAnswer::No;
  const BoxAnswer answer = ShowAndCheck<QMessageBox>(&page, question, [&](QMessageBox* box) {
    test::Drain();
    EXPECT_EQ(box->parentWidget(), &page);
    EXPECT_TRUE(box->isActiveWindow());
    for (QAbstractButton* button : box->buttons()) EXPECT_TRUE(button->icon().isNull());
    const QIcon theme = BoxThemeIcon(BoxIcon::Question);
    if (theme.isNull()) {
      EXPECT_TRUE(box->iconPixmap().isNull());
    } else {
      EXPECT_EQ(box->iconPixmap().devicePixelRatio(), box->devicePixelRatioF());
    }
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(answer, BoxAnswer::Yes);
}

}  // namespace
}  // namespace velmo::engine::qtui
