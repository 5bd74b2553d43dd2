// CVlmConvFilterBox: the resizable box in which the user leaves formats and single files out
// of the batch. The left list has one three-state box per format, the right list one box per
// collected file; OK writes the ticks back into the filter state, Cancel writes nothing.
#pragma once

#include <QDialog>
#include <vector>

#include "engine/core/filter_state.h"
#include "engine/ui/qt/dialog_units.h"

class QListWidget;
class QPushButton;
class QSizeGrip;

namespace velmo::engine::qtui {

// Format box states as the box stores them: 0 unticked, 1 ticked, 2 some files ticked.
enum FormatTick : int { kUnticked = 0, kTicked = 1, kIndeterminate = 2 };

class CVlmConvFilterBox : public QDialog {
  Q_OBJECT
 public:
  // `savedRect` holds the box's last rectangle (empty until the box has been shown once).
  CVlmConvFilterBox(FilterState& state, QRect* savedRect, QWidget* parent = nullptr);
  ~CVlmConvFilterBox() override;

  QListWidget* formatList() const { return formats_; }
  QListWidget* fileList() const { return files_; }

  // The state of a format row (FormatCode 1..6) and of a file row.
  int FormatState(uint32_t formatCode) const;
  bool FileTicked(int row) const;
  // Changes a box as a click of the user does (tests and keyboard use the same path).
  void SetFormatByUser(uint32_t formatCode, int state);
  void SetFileByUser(int row, bool ticked);

  void accept() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnInitDialog();
  void OnExtChkChange();
  void OnFilesChkChange();
  void LayOut();
  void SaveRect();

  FilterState& state_;
  QRect* savedRect_;
  DialogUnits units_;
  QListWidget* formats_ = nullptr;
  QListWidget* files_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QSizeGrip* grip_ = nullptr;
  std::vector<uint32_t> rowFormats_;
  bool opening_ = true;
  bool updating_ = false;
  bool placed_ = false;
};

}  // namespace velmo::engine::qtui
