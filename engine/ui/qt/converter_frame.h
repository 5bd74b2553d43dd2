// The frame every page of the converter window shares: 257 by 77 dialog units of the page
// font, centred, caption "Velmora Audio Converter"; the clickable logo on the left, picture
// buttons on the right edge, the hint line at the bottom, F1 for the page's help topic.
#pragma once

#include <QDialog>

#include "engine/ui/qt/dialog_units.h"
#include "engine/ui/qt/pictures.h"

class QLabel;
class QToolButton;

namespace velmo::engine::qtui {

class HintTracker;

class ConverterFrame : public QDialog {
  Q_OBJECT
 public:
  int helpTopic() const { return helpTopic_; }
  HintTracker* hints() const { return hints_; }
  const DialogUnits& units() const { return units_; }

 protected:
  ConverterFrame(int helpTopic, QWidget* parent);

  // Places a control at a rectangle given in dialog units.
  void Place(QWidget* control, int x, int y, int width, int height) const;

  ClickablePicture* AddLogo(int id, int height);
  QToolButton* AddPictureButton(int id, int y, Picture picture);
  // The hint line under the logo, with its tracker.
  QLabel* AddHintLine();
  // A page without a hint line still keeps the hint list of its controls.
  void TrackHintsWithoutLine();

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Enter on a focused picture button presses that button, as a desktop dialog does; true
  // when the key was used so.
  bool PressFocusedButton(QKeyEvent* event);

 private:
  int helpTopic_;
  DialogUnits units_;
  HintTracker* hints_ = nullptr;
  bool captionsPlaced_ = false;
};

// Centres a top-level window on the screen it is (or will be) shown on.
void CentreOnScreen(QWidget* window);

// Turns on pointer tracking for a window and all its controls, so the hint line follows the
// pointer without a button held down.
void TrackPointer(QWidget* window);

}  // namespace velmo::engine::qtui
