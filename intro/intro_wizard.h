// The picture tour "Quick Introduction": six pages of one picture each, Back/Next to move, the
// last page's finishing button reading "Next >", and "Close" to leave at any time. Whichever
// way it closes, the user's file manager is opened so that they can try what they saw.
#pragma once

#include <QWizard>

namespace velmo::intro {

inline constexpr int kPageCount = 6;

class IntroWizard : public QWizard {
  Q_OBJECT
 public:
  explicit IntroWizard(QWidget* parent = nullptr);

 private:
  void PageShown(int id);
};

// Opens the user's home folder in the desktop's file manager.
void OpenFileManager();

// Runs the tour in an existing QApplication and opens the file manager afterwards. Returns 0.
int RunIntro();

}  // namespace velmo::intro
