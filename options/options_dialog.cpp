/*
 * Builds the options dialog from fixed dialog-unit coordinates on the small dialog font and fills
 * its controls from its own copy of the given OptionsValues. The controls are written back into
 * that copy only in accept. UpdateEnabled ties the directory controls to the radio choice and the
 * CPU list to its check box; it runs once after filling and then on every toggle. Browse asks the
 * injected FolderPicker, or the Qt folder dialog when none is given. The Help button and F1 both
 * call the injected help callback.
 */
#include "options/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <utility>

#include "engine/ui/qt/dialog_units.h"
#include "shutdown/svg_picture.h"

namespace velmo::options {

// Appends a slash only when one is missing; e.g. "/home/u/Music" becomes "/home/u/Music/", while
// "/" stays "/".
QString PickedFolderText(const QString& picked) {
  return picked.endsWith(QLatin1Char('/')) ? picked : picked + QLatin1Char('/');
}

namespace {

// ShowDirsOnly limits the dialog to folders; a cancelled dialog returns an empty string, which
// Browse ignores.
QString QtFolderPicker(QWidget* owner, const QString& current) {
  return QFileDialog::getExistingDirectory(owner, QString(), current, QFileDialog::ShowDirsOnly);
}

// Sets the object name only when an id is given, so the group boxes, which pass null, stay
// unnamed; the geometry comes from dialog units.
template <typename Widget>
Widget* Place(Widget* widget, const char* id, const engine::qtui::DialogUnits& du, int x, int y,
              int w, int h) {
  if (id) widget->setObjectName(QString::fromLatin1(id));
  widget->setGeometry(du.Rect(x, y, w, h));
  return widget;
}

// Check boxes and radio buttons reach to the inner edge of their group box: the template's
// widths fit its own font, and a desktop font with a wider box mark would cut their texts.
constexpr int kGroupInnerRight = 69 + 155 - 4;
// Widens a choice to reach at least the group's inner right edge; e.g. x 81 gives 220 - 81 = 139,
// so the 99-unit "same folder" radio becomes 139 wide.
template <typename Widget>
Widget* PlaceChoice(Widget* widget, const char* id, const engine::qtui::DialogUnits& du, int x,
                    int y, int w, int h) {
  return Place(widget, id, du, x, y, std::max(w, kGroupInnerRight - x), h);
}

}  // namespace

// An empty picker is replaced by the Qt folder dialog, so Browse can always call picker_.
OptionsDialog::OptionsDialog(const OptionsValues& values, std::function<void()> help,
                             FolderPicker picker, QWidget* parent)
    : QDialog(parent), values_(values), help_(std::move(help)),
      picker_(picker ? std::move(picker) : FolderPicker(&QtFolderPicker)) {
  const QFont font = engine::qtui::SmallDialogFont();
  setFont(font);
  const engine::qtui::DialogUnits du(font);
  setWindowTitle(QStringLiteral("Velmora Audio Converter options"));
  setWindowIcon(QIcon(QStringLiteral(":/velmora/options/program.svg")));
  // These flags give a title bar with a system menu, a minimize button and a close button, but no
  // maximize button; the size is fixed just below.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(du.Size(291, 234));

  auto* picture = new programs::SvgPicture(QStringLiteral(":/velmora/options/banner.svg"), this);
  picture->setGeometry(du.Rect(5, 5, 55, 194));

  // Group boxes are drawn behind the controls; the controls are children of the dialog so
  // that their positions are the dialog's own.
  Place(new QGroupBox(QStringLiteral(" Target "), this), nullptr, du, 69, 2, 155, 94);
  sameFolder_ = PlaceChoice(new QRadioButton(QStringLiteral("Convert to the same folder"), this), "1000", du, 81, 14, 99, 10);
  directory_ = PlaceChoice(new QRadioButton(QStringLiteral("Convert to the directory:"), this), "1001", du, 81, 25, 91, 10);
  targetDir_ = Place(new QLineEdit(this), "1002", du, 93, 37, 108, 12);
  browse_ = Place(new QPushButton(QStringLiteral("..."), this), "1003", du, 200, 37, 13, 12);
  keepSource_ = PlaceChoice(new QCheckBox(QStringLiteral("Keep source files"), this), "1010", du, 81, 55, 70, 10);
  sortByArtist_ = PlaceChoice(new QCheckBox(QStringLiteral("Sort by Artist (using tag)"), this), "1016", du, 81, 68, 90, 10);
  sortByAlbum_ = PlaceChoice(new QCheckBox(QStringLiteral("Sort by Album (using tag)"), this), "1017", du, 81, 81, 94, 10);
  Place(new QGroupBox(QStringLiteral(" Miscellaneous "), this), nullptr, du, 69, 100, 155, 67);
  limitCpuOn_ = Place(new QCheckBox(QStringLiteral("Limit CPU usage"), this), "1004", du, 81, 113, 68, 10);
  limitCpu_ = new QComboBox(this);
  limitCpu_->setObjectName(QStringLiteral("1005"));
  // A drop-down list's height in the template includes its open list; the closed box is one
  // edit line high.
  limitCpu_->setGeometry(du.Rect(152, 111, 40, 12));
  beep_ = PlaceChoice(new QCheckBox(QStringLiteral("Beep when done"), this), "1006", du, 81, 126, 70, 10);
  openFolder_ = PlaceChoice(new QCheckBox(QStringLiteral("Open destination folder when done"), this), "1011", du, 81, 139, 126, 10);
  shutdown_ = PlaceChoice(new QCheckBox(QStringLiteral("Shutdown when done"), this), "1015", du, 81, 152, 85, 10);
  Place(new QGroupBox(QStringLiteral(" Encoding options "), this), nullptr, du, 69, 173, 155, 54);
  forceLame_ = PlaceChoice(new QCheckBox(QStringLiteral("Force constant bitrate for MP3"), this), "1012", du, 81, 186, 111, 10);
  forceWma_ = PlaceChoice(new QCheckBox(QStringLiteral("Force old WMA format"), this), "1013", du, 81, 199, 87, 10);
  allowReconvert_ = PlaceChoice(new QCheckBox(QStringLiteral("Allow reconverting to another bitrate"), this), "1014", du, 81, 211, 129, 10);
  auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), "1", du, 234, 5, 50, 15);
  auto* cancel = Place(new QPushButton(QStringLiteral("Cancel"), this), "2", du, 234, 25, 50, 15);
  auto* helpButton = Place(new QPushButton(QStringLiteral("Help"), this), "1008", du, 234, 45, 50, 15);
  // OK is the default button, so Enter accepts the dialog.
  ok->setDefault(true);

  // The group keeps the two target radios exclusive.
  auto* radios = new QButtonGroup(this);
  radios->addButton(sameFolder_, 0);
  radios->addButton(directory_, 1);
  limitCpu_->addItems({QStringLiteral("75%"), QStringLiteral("50%"), QStringLiteral("25%"),
                       QStringLiteral("Auto")});

  // The tab order follows this array, linking each control to the next one; add any new control
  // here in its visual place.
  QWidget* order[] = {sameFolder_, directory_, targetDir_, browse_, keepSource_, sortByArtist_,
                      sortByAlbum_, limitCpuOn_, limitCpu_, beep_, openFolder_, shutdown_,
                      forceLame_, forceWma_, allowReconvert_, ok, cancel, helpButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  (values_.targetDirOn ? directory_ : sameFolder_)->setChecked(true);
  targetDir_->setText(QString::fromUtf8(values_.targetDir));
  keepSource_->setChecked(values_.keepSource);
  sortByArtist_->setChecked(values_.sortByArtist);
  sortByAlbum_->setChecked(values_.sortByAlbum);
  limitCpuOn_->setChecked(values_.limitCpuOn);
  // A stored CPU index outside the four entries shows no selection (index -1), and accept then
  // writes that -1 back.
  const bool listed = values_.limitCpu >= 0 && values_.limitCpu < limitCpu_->count();
  limitCpu_->setCurrentIndex(listed ? values_.limitCpu : -1);
  beep_->setChecked(values_.beep);
  openFolder_->setChecked(values_.openFolder);
  shutdown_->setChecked(values_.shutdownWhenDone);
  forceLame_->setChecked(values_.forceLameCbr);
  forceWma_->setChecked(values_.forceWma9Cbr);
  allowReconvert_->setChecked(values_.allowReconvert);
  // This runs before the signals are connected, so the enabled states match the loaded values
  // without needing a toggle.
  UpdateEnabled();

  // Watching sameFolder_ alone suffices, because switching between the two exclusive radios
  // toggles it in either direction.
  connect(sameFolder_, &QRadioButton::toggled, this, &OptionsDialog::UpdateEnabled);
  connect(limitCpuOn_, &QCheckBox::toggled, this, &OptionsDialog::UpdateEnabled);
  connect(browse_, &QPushButton::clicked, this, &OptionsDialog::Browse);
  connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
  // The help callback is optional; when it is null, the button does nothing.
  connect(helpButton, &QPushButton::clicked, this, [this] {
    if (help_) help_();
  });
}

void OptionsDialog::UpdateEnabled() {
  // Disabled check boxes keep their state; it is still written on OK.
  const bool directory = directory_->isChecked();
  // The folder box, its browse button, "Open destination folder" and "Allow reconverting" all
  // depend on the directory radio.
  for (QWidget* w : {static_cast<QWidget*>(targetDir_), static_cast<QWidget*>(browse_),
                     static_cast<QWidget*>(openFolder_), static_cast<QWidget*>(allowReconvert_)}) {
    w->setEnabled(directory);
  }
  limitCpu_->setEnabled(limitCpuOn_->isChecked());
}

void OptionsDialog::Browse() {
  // The picker starts at the edit box's current text; a non-empty answer replaces that text and
  // gets a trailing slash.
  const QString picked = picker_(this, targetDir_->text());
  if (!picked.isEmpty()) targetDir_->setText(PickedFolderText(picked));
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
  // F1 is handled before QDialog sees it and calls help like the Help button does; other keys,
  // such as Escape and Enter, keep their default handling.
  if (event->key() == Qt::Key_F1) {
    if (help_) help_();
    return;
  }
  QDialog::keyPressEvent(event);
}

void OptionsDialog::accept() {
  values_.targetDirOn = directory_->isChecked() ? 1 : 0;
  values_.targetDir = targetDir_->text().toStdString();
  values_.keepSource = keepSource_->isChecked();
  values_.sortByArtist = sortByArtist_->isChecked();
  values_.sortByAlbum = sortByAlbum_->isChecked();
  values_.limitCpuOn = limitCpuOn_->isChecked();
  values_.limitCpu = limitCpu_->currentIndex();
  values_.beep = beep_->isChecked();
  values_.openFolder = openFolder_->isChecked();
  values_.shutdownWhenDone = shutdown_->isChecked();
  values_.forceLameCbr = forceLame_->isChecked();
  values_.forceWma9Cbr = forceWma_->isChecked();
  values_.allowReconvert = allowReconvert_->isChecked();
  // The controls are copied before QDialog::accept closes the dialog, so values() is read after
  // exec returns Accepted; Cancel leaves the given values as they were.
  QDialog::accept();
}

}  // namespace velmo::options
