// The link: one activation per click or Space, none for a press that leaves the link.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "engine/ui/qt/hyperlink.h"
#include "ui_test_support.h"

namespace velmo::engine::qtui {
namespace {

// A parent that counts the link-clicked events posted to it.
class CountingParent : public QWidget {
 public:
  // Counts the link-clicked events that reach the parent. They are consumed, so they never get to
  // QWidget::event.
  int clicks = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == kLinkClickedEvent) {
      ++clicks;
      return true;
    }
    return QWidget::event(event);
  }
};

class HyperlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    parent.resize(400, 60);
    // The link is a child of parent, which deletes it. The raw pointer is valid only as long as
    // the fixture lives.
    link = new CHyperLink(QStringLiteral("Click here if you wish to exclude some files from conversion list"),
                          &parent);
    link->setGeometry(10, 10, 380, 20);
    parent.show();
    test::Drain();
  }

  CountingParent parent;
  CHyperLink* link = nullptr;
};

TEST_F(HyperlinkTest, LooksLikeALink) {
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->palette().color(QPalette::WindowText), link->palette().color(QPalette::Link));
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link->linkText(), link->text());
}

TEST_F(HyperlinkTest, EachClickSpaceAndEnterPostsExactlyOneActivation) {
  // Two clicks at different points inside the 380×20 link must each count once.
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  test::Drain();
  EXPECT_EQ(parent.clicks, 1);
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
  test::Drain();
  EXPECT_EQ(parent.clicks, 2);
  QTest::keyClick(link, Qt::Key_Space);
  test::Drain();
  EXPECT_EQ(parent.clicks, 3);
  // Enter on the focused link is a press of the link too, and never reaches the page.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // sendEvent delivers at once, so isAccepted can be read right after. The activation itself is
    // posted, so the count is checked only after Drain.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    EXPECT_TRUE(press.isAccepted());
  }
  test::Drain();
  EXPECT_EQ(parent.clicks, 5);
  // Neither a letter key nor a right click activates the link, so the count stays at 5.
  QTest::keyClick(link, Qt::Key_A);
  QTest::mouseClick(link, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
  test::Drain();
  EXPECT_EQ(parent.clicks, 5);
}

TEST_F(HyperlinkTest, ReleaseAwayFromTheLinkIsNoClick) {
  QTest::mousePress(link, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  // The release at y 200 is far below the 20-pixel-high link, so the press ends away from it and
  // counts as no click.
  QTest::mouseRelease(link, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
  test::Drain();
  EXPECT_EQ(parent.clicks, 0);
}

TEST_F(HyperlinkTest, EmptyLinkTakesTheControlText) {
  CHyperLink other(&parent);
  other.setText(QStringLiteral("go"));
  // An empty link text falls back to the control's text. In the other direction, setting a link
  // text on a control without text also sets its text.
  other.SetLinkText(QString());
  EXPECT_EQ(other.linkText(), QStringLiteral("go"));
  CHyperLink fresh(&parent);
  fresh.SetLinkText(QStringLiteral("named"));
  EXPECT_EQ(fresh.text(), QStringLiteral("named"));
}

}  // namespace
}  // namespace velmo::engine::qtui
