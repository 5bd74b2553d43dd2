// The end-of-batch report: a summary line, the report's lines in a scrollable list and OK. The
// window is resizable and never larger than the screen it opens on, however many lines the
// batch left.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmo::engine::qtui {

class ReportWindow : public QDialog {
  Q_OBJECT
 public:
  // `text` holds the lines, each followed by a line feed.
  ReportWindow(const QString& caption, const QString& text, QWidget* owner = nullptr);

  QLabel* summary() const { return summary_; }
  QPlainTextEdit* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }

  // The line count named by the summary ("1 message", "80 messages").
  static QString SummaryText(int lines);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FitToScreen();

  QLabel* summary_ = nullptr;
  QPlainTextEdit* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  bool fitted_ = false;
};

}  // namespace velmo::engine::qtui
