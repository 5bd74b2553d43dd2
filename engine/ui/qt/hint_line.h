// The hint line of the start panel and the progress page: while the mouse moves over a page,
// the line under the logo names what the control under the pointer does.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <vector>

class QLabel;
class QWidget;

namespace velmo::engine::qtui {

struct HintRow {
  int controlId;
  const char* hint;
};

// The hint table, consulted in this order.
const std::vector<HintRow>& HintTable();

inline constexpr const char kDefaultHint[] =
    "Move mouse cursor onto items of this window to get hints.";
inline constexpr const char kInitialHint[] = "Hint: point controls to get quick help about them.";

class HintTracker : public QObject {
  Q_OBJECT
 public:
  // `line` may be nullptr (a page without a hint line keeps the list but shows nothing).
  HintTracker(QWidget* page, QLabel* line);
  ~HintTracker() override;

  // Remembers the rectangle of every control of the table that the page has; clears the last
  // written hint. Called each time the page opens.
  void Rebuild();

  // The hint for a point in the page's coordinates: that of the last remembered rectangle
  // holding it, else the default hint.
  QString HintAt(const QPoint& pagePoint) const;

  // Handles a pointer position over the page; writes the line when the hint changes.
  void PointerMovedTo(const QPoint& pagePoint);

  const QString& lastHint() const { return lastHint_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> page_;
  QPointer<QLabel> line_;
  std::vector<std::pair<QRect, QString>> areas_;
  QString lastHint_;
};

}  // namespace velmo::engine::qtui
