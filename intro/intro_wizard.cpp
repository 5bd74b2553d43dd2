/*
 * Builds the picture tour as a classic-style QWizard of kPageCount pages. Each page holds one
 * TourPicture loaded from the resources by page number and is sized in dialog units of the small
 * dialog font. The title follows the current page through currentIdChanged. RunIntro opens the
 * home folder in the file manager after exec returns, however the wizard was closed.
 */
#include "intro/intro_wizard.h"

#include <QAbstractButton>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWizardPage>

#include "engine/ui/qt/dialog_units.h"
#include "platform/process.h"

namespace velmo::intro {
namespace {

// One picture of the tour (rendered from the real windows at 480x300), drawn as large as fits,
// keeping its proportions, centred in the control.
class TourPicture : public QWidget {
 public:
  TourPicture(const QString& path, QWidget* parent) : QWidget(parent), image_(path) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // A picture that failed to load leaves the page blank instead of drawing a null image.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the image into the widget keeping its proportions; e.g. 480x300 in a 600x300 widget
    // stays 480x300, centred with 60 pixels on each side.
    QRect target(QPoint(0, 0), image_.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    painter.drawImage(target, image_);
  }

 private:
  QImage image_;
};

QWizardPage* PicturePage(int number, const engine::qtui::DialogUnits& du) {
  auto* page = new QWizardPage;
  page->setObjectName(QStringLiteral("page%1").arg(number));
  page->setFixedSize(du.Size(337, 201));
  auto* picture = new TourPicture(QStringLiteral(":/velmora/intro/page%1.png").arg(number), page);
  picture->setGeometry(du.Rect(7, 7, 337 - 14, 192 - 7));
  return page;
}

}  // namespace

IntroWizard::IntroWizard(QWidget* parent) : QWizard(parent) {
  const QFont font = engine::qtui::SmallDialogFont();
  setFont(font);
  const engine::qtui::DialogUnits du(font);
  setWindowTitle(QStringLiteral("Quick Introduction"));
  setWindowIcon(QIcon(QStringLiteral(":/velmora/intro/program.svg")));
  setWizardStyle(QWizard::ClassicStyle);
  setButtonText(QWizard::BackButton, QStringLiteral("< Back"));
  setButtonText(QWizard::NextButton, QStringLiteral("Next >"));
  setButtonText(QWizard::FinishButton, QStringLiteral("Next >"));
  setButtonText(QWizard::CancelButton, QStringLiteral("Close"));
  for (int i = 1; i <= kPageCount; ++i) setPage(i, PicturePage(i, du));
  setStartId(1);
  connect(this, &QWizard::currentIdChanged, this, &IntroWizard::PageShown);
}

void IntroWizard::PageShown(int id) {
  // Page ids run from 1 to kPageCount; any id below 1 leaves the title unchanged.
  if (id < 1) return;
  setWindowTitle(QStringLiteral("Quick Introduction (%1 of %2)").arg(id).arg(kPageCount));
}

void OpenFileManager() { platform::OpenWithDesktop(QDir::homePath().toStdString()); }

int RunIntro() {
  IntroWizard wizard;
  wizard.exec();
  OpenFileManager();
  return 0;
}

}  // namespace velmo::intro
