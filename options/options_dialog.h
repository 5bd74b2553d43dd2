// The options dialog, "Velmora Audio Converter options": target folder, sources, sorting,
// processor limit, what happens when a batch ends, and the encoding switches. It shows the
// values it is given and hands back what the controls say when the user presses OK.
// Control ids are the widgets' object names ("1000" ... "1017", "1" OK, "2" Cancel, "1008" Help).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "options/options_values.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmo::options {

// Asks the user for a folder, starting at `current`; empty when cancelled.
using FolderPicker = std::function<QString(QWidget* owner, const QString& current)>;

// The text the edit box takes for a picked folder: it always ends with "/" (the root keeps
// its single one).
QString PickedFolderText(const QString& picked);

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  OptionsDialog(const OptionsValues& values, std::function<void()> help,
                FolderPicker picker = {}, QWidget* parent = nullptr);

  // The controls' states; meaningful after OK.
  const OptionsValues& values() const { return values_; }

  void accept() override;
  void Browse();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateEnabled();

  OptionsValues values_;
  std::function<void()> help_;
  FolderPicker picker_;
  QRadioButton* sameFolder_;
  QRadioButton* directory_;
  QLineEdit* targetDir_;
  QPushButton* browse_;
  QCheckBox* keepSource_;
  QCheckBox* sortByArtist_;
  QCheckBox* sortByAlbum_;
  QCheckBox* limitCpuOn_;
  QComboBox* limitCpu_;
  QCheckBox* beep_;
  QCheckBox* openFolder_;
  QCheckBox* shutdown_;
  QCheckBox* forceLame_;
  QCheckBox* forceWma_;
  QCheckBox* allowReconvert_;
};

}  // namespace velmo::options
