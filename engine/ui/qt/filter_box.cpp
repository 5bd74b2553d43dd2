/*
 * Lets the user choose which found files to convert: the left list holds one tri-state box per
 * known format, enabled only when files of that format are present, and the right list holds one
 * box per file. A format click pushes its state down to that format's files, and a file click
 * recomputes every present format's box. The updating_ flag stops those programmatic changes from
 * firing the opposite handler. Only OK writes the format flags and per-file choices back into the
 * caller's FilterState. The window's rectangle is kept in the caller's QRect on every move or
 * resize and restored on the next opening.
 */
#include "engine/ui/qt/filter_box.h"

#include <array>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyledItemDelegate>

#include "common/format_table.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/desktop_look.h"
#include "platform/locations.h"

namespace velmo::engine::qtui {
namespace {

// Each handler writes one line naming itself to the platform debug log.
void Log(const char* handler) {
  platform::AppendDebugLog(std::string("In CVlmConvFilterBox::") + handler + " ...\n");
}

// The row of a format in the format list: "*.MP3" for ".mp3".
QString FormatRowText(const FormatFacts& format) {
  // The extension is a UTF-16 string; it is upper-cased and prefixed with "*".
  return QStringLiteral("*") + QString::fromStdU16String(std::u16string(format.extension)).toUpper();
}

// Rows of the format list sit in code order, one per known format.
int FormatRow(uint32_t formatCode) { return static_cast<int>(formatCode) - 1; }

// Any value other than kTicked or kIndeterminate shows as unchecked, and FromCheckState maps back
// the same way.
Qt::CheckState ToCheckState(int tick) {
  switch (tick) {
    case kTicked: return Qt::Checked;
    case kIndeterminate: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
  }
}

int FromCheckState(Qt::CheckState state) {
  switch (state) {
    case Qt::Checked: return kTicked;
    case Qt::PartiallyChecked: return kIndeterminate;
    default: return kUnticked;
  }
}

// The format boxes cycle unticked, ticked, some files ticked, unticked again on every click or
// Space (the view's own three-state cycle runs in another order).
class FormatCycleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Returns true when the event is used up. Only checkable, enabled rows respond, so formats
  // without files stay fixed. The view's own toggle is bypassed: press and double-click inside the
  // indicator are swallowed, and only the release advances the state. The next state is the
  // current tick number plus one, modulo 3.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    const Qt::ItemFlags flags = model->flags(index);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        QStyleOptionViewItem view(option);
        initStyleOption(&view, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &view, widget);
        // Clicks outside the check indicator are left to the view.
        if (!box.contains(mouse->position().toPoint())) return false;
        if (event->type() != QEvent::MouseButtonRelease) return true;
        break;
      }
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        break;
      }
      default:
        return false;
    }
    const int current = FromCheckState(index.data(Qt::CheckStateRole).value<Qt::CheckState>());
    const int next = (current + 1) % 3;
    return model->setData(index, ToCheckState(next), Qt::CheckStateRole);
  }
};

// The file rows: as wide as the list (never wider, so no sideways scrolling) with long paths
// shortened in the middle, where the folders are, keeping the start and the file name; the
// row's tooltip holds the whole path.
class PathRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Width 1 keeps the rows from ever asking for more than the viewport, so no horizontal scrolling
  // appears; the height stays the style's.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(1, QStyledItemDelegate::sizeHint(option, index).height());
  }

 protected:
  // Setting the elide mode on each row's option makes the painted text lose its middle, not its
  // end.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

// state_ is only read until accept() writes to it. A null savedRect_ means nothing is remembered
// between openings.
CVlmConvFilterBox::CVlmConvFilterBox(FilterState& state, QRect* savedRect, QWidget* parent)
    : QDialog(parent), state_(state), savedRect_(savedRect), units_(SmallDialogFont()) {
  Log("CVlmConvFilterBox");
  setFont(SmallDialogFont());
  setWindowTitle(QStringLiteral("Filter"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The dialog's own grip is off because a separate QSizeGrip is placed by LayOut.
  setSizeGripEnabled(false);

  formats_ = new QListWidget(this);
  SetControlId(formats_, ids::kFormatList);
  files_ = new QListWidget(this);
  SetControlId(files_, ids::kFileList);
  // Rows carry only check marks, so selection is off. Keeping the vertical bar always shown stops
  // the usable width from jumping when rows outgrow the list.
  for (QListWidget* list : {formats_, files_}) {
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setUniformItemSizes(true);
  }
  formats_->setItemDelegate(new FormatCycleDelegate(formats_));
  files_->setItemDelegate(new PathRowDelegate(files_));
  files_->setTextElideMode(Qt::ElideMiddle);
  files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UseReadableDisabledText(this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok_, ids::kOk);
  // OK is the default and Cancel never becomes one, so Enter always means OK.
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel_, ids::kCancel);
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &CVlmConvFilterBox::accept);
  connect(cancel_, &QPushButton::clicked, this, &CVlmConvFilterBox::reject);

  // The dialog template's places, until the first layout pass moves them.
  formats_->setGeometry(units_.Rect(7, 7, 85, 162));
  files_->setGeometry(units_.Rect(101, 7, 212, 162));
  ok_->setGeometry(units_.Rect(205, 179, 50, 14));
  cancel_->setGeometry(units_.Rect(263, 179, 50, 14));
  resize(units_.Size(320, 201));

  // setCheckState inside the handlers emits itemChanged again. Without the updating_ check, a
  // format click would tick files, which would recompute formats, which would tick files again.
  connect(formats_, &QListWidget::itemChanged, this, [this] {
    if (!updating_) OnExtChkChange();
  });
  connect(files_, &QListWidget::itemChanged, this, [this] {
    if (!updating_) OnFilesChkChange();
  });

  OnInitDialog();
}

CVlmConvFilterBox::~CVlmConvFilterBox() {
  // opening_ set during teardown keeps late move or resize events from overwriting the saved
  // rectangle.
  opening_ = true;
  Log("PostNcDestroy");
  rowFormats_.clear();
}

// The order matters: lists are filled with updating_ set, then the grip is made, since LayOut and
// resizeEvent do nothing before it exists. The saved rectangle is applied last, and opening_ is
// cleared only once the geometry is settled.
void CVlmConvFilterBox::OnInitDialog() {
  Log("OnInitDialog");
  Log("DoDataExchange");
  updating_ = true;
  for (const FormatFacts& format : kFormats) {
    const uint32_t code = format.code;
    auto* row = new QListWidgetItem(FormatRowText(format), formats_);
    // Rows follow kFormats, so row code-1 belongs to each format. Rows of absent formats lack
    // ItemIsEnabled and show greyed; the tristate flag lets a row show partly ticked.
    Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate;
    if (state_.formatsPresent[code]) flags |= Qt::ItemIsEnabled;
    row->setFlags(flags);
    row->setCheckState(state_.formatsTicked[code] ? Qt::Checked : Qt::Unchecked);
  }
  rowFormats_.clear();
  for (const FilterEntry& entry : state_.entries) {
    auto* row = new QListWidgetItem(QString::fromStdU16String(entry.path), files_);
    row->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->setCheckState(entry.include ? Qt::Checked : Qt::Unchecked);
    row->setToolTip(row->text());
    // rowFormats_ runs parallel to the file rows: row i is entries[i], and accept() writes back by
    // the same index.
    rowFormats_.push_back(entry.format);
  }
  // The flags keep "ticked" for a format whose files were only partly ticked; its files tell
  // which of the two it was, so the box opens showing it as it was left.
  for (const FormatFacts& format : kFormats) {
    const uint32_t code = format.code;
    // Example: an MP3 flag is ticked, two MP3 files are included and one is not, so the box opens
    // partly ticked. If all three are included, or none are, it stays checked.
    if (!state_.formatsTicked[code]) continue;
    bool someIn = false;
    bool someOut = false;
    for (const FilterEntry& entry : state_.entries) {
      if (entry.format == code) (entry.include ? someIn : someOut) = true;
    }
    if (someIn && someOut) formats_->item(FormatRow(code))->setCheckState(Qt::PartiallyChecked);
  }
  updating_ = false;

  grip_ = new QSizeGrip(this);
  SetControlId(grip_, ids::kSizeGrip);
  Log("OnGetMinMaxInfo");
  // The minimum is 300 by 200 reference pixels, scaled to this font.
  setMinimumSize(units_.ScaleX(300), units_.ScaleY(200));
  LayOut();

  // placed_ tells showEvent to apply the remembered rectangle again after Qt's own placement.
  // Without a remembered one, the present geometry is stored so the next opening can use it.
  if (savedRect_ && !savedRect_->isNull()) {
    setGeometry(*savedRect_);
    placed_ = true;
  } else {
    SaveRect();
  }
  opening_ = false;
}

int CVlmConvFilterBox::FormatState(uint32_t formatCode) const {
  // An invalid code reads as unticked instead of indexing a row.
  if (!IsValidFormat(formatCode)) return kUnticked;
  return FromCheckState(formats_->item(FormatRow(formatCode))->checkState());
}

bool CVlmConvFilterBox::FileTicked(int row) const {
  // Only a full tick counts; file rows are not tri-state.
  return files_->item(row)->checkState() == Qt::Checked;
}

void CVlmConvFilterBox::SetFormatByUser(uint32_t formatCode, int state) {
  if (!IsValidFormat(formatCode)) return;
  formats_->item(FormatRow(formatCode))->setCheckState(ToCheckState(state));
}

void CVlmConvFilterBox::SetFileByUser(int row, bool ticked) {
  files_->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void CVlmConvFilterBox::OnExtChkChange() {
  Log("OnExtChkChange");
  // All format states are read first, then pushed to their files, and only rows whose tick differs
  // are changed. Example: clicking MP3 from unticked ticks every MP3 file; the next click makes it
  // indeterminate and leaves the files alone; the third unticks them all. An indeterminate box
  // stays so even when all its files are ticked, until a file changes.
  std::array<int, kFormatSlots> states{};
  for (const FormatFacts& format : kFormats) states[format.code] = FormatState(format.code);
  updating_ = true;
  for (int row = 0; row < files_->count(); ++row) {
    const uint32_t format = rowFormats_[static_cast<size_t>(row)];
    if (!IsValidFormat(format)) continue;
    const int wanted = states[format];
    if (wanted == kIndeterminate) continue;
    const bool ticked = FileTicked(row);
    if (ticked != (wanted == kTicked)) SetFileByUser(row, wanted == kTicked);
  }
  updating_ = false;
}

void CVlmConvFilterBox::OnFilesChkChange() {
  Log("OnFilesChkChange");
  // Per format, no ticked files gives unticked, a mix gives indeterminate, and all ticked gives
  // ticked. Example: two WAV files with one ticked give indeterminate. Formats with no present
  // files are skipped and keep their opening state.
  std::array<bool, kFormatSlots> anyTicked{};
  std::array<bool, kFormatSlots> anyUnticked{};
  for (int row = 0; row < files_->count(); ++row) {
    const uint32_t format = rowFormats_[static_cast<size_t>(row)];
    if (!IsValidFormat(format)) continue;
    (FileTicked(row) ? anyTicked : anyUnticked)[format] = true;
  }
  updating_ = true;
  for (const FormatFacts& format : kFormats) {
    const uint32_t code = format.code;
    if (!state_.formatsPresent[code]) continue;
    const int state = !anyTicked[code] ? kUnticked : (anyUnticked[code] ? kIndeterminate : kTicked);
    SetFormatByUser(code, state);
  }
  updating_ = false;
}

void CVlmConvFilterBox::accept() {
  Log("OnOK");
  Log("DoDataExchange");
  // An indeterminate format is remembered as ticked: the array holds flags, and the file
  // ticks, not this flag, decide what is converted.
  for (const FormatFacts& format : kFormats) {
    const uint32_t code = format.code;
    // state_ is written only here, so closing or cancelling leaves it as it was.
    state_.formatsTicked[code] = FormatState(code) != kUnticked;
  }
  // The loop stops at the shorter of the row count and the entry count.
  for (int row = 0; row < files_->count() && static_cast<size_t>(row) < state_.entries.size();
       ++row) {
    state_.entries[static_cast<size_t>(row)].include = FileTicked(row);
  }
  QDialog::accept();
}

void CVlmConvFilterBox::LayOut() {
  // Before the grip exists, calls do nothing. Positions are in 96-dpi reference pixels scaled to
  // the font: both lists start 11 pixels in and end 64 above the bottom edge; the buttons sit 36
  // above it, 172 and 90 from the right edge. Example: the file list is the width less 162 scaled
  // pixels. The grip hides while maximized.
  if (!grip_) return;
  const int cx = width();
  const int cy = height();
  const int gripSide = units_.ScaleX(16);
  grip_->setGeometry(cx - gripSide, cy - units_.ScaleY(16), gripSide, units_.ScaleY(16));
  grip_->setVisible(!isMaximized());
  formats_->setGeometry(units_.ScaleX(11), units_.ScaleY(11), units_.ScaleX(128),
                        cy - units_.ScaleY(64));
  files_->setGeometry(units_.ScaleX(152), units_.ScaleY(11), cx - units_.ScaleX(162),
                      cy - units_.ScaleY(64));
  const QSize button(units_.ScaleX(75), units_.ScaleY(23));
  ok_->setGeometry(QRect(QPoint(cx - units_.ScaleX(172), cy - units_.ScaleY(36)), button));
  cancel_->setGeometry(QRect(QPoint(cx - units_.ScaleX(90), cy - units_.ScaleY(36)), button));
  update();
}

void CVlmConvFilterBox::SaveRect() {
  // With a null savedRect_, nothing is stored.
  if (savedRect_) *savedRect_ = geometry();
}

void CVlmConvFilterBox::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!grip_) return;
  Log("OnSize");
  // While minimized, the rectangle is stored without a new layout.
  if (isMinimized()) {
    SaveRect();
    return;
  }
  LayOut();
  // Resizes during opening are laid out but not stored, so the size set while building cannot
  // replace the remembered one.
  if (!opening_) SaveRect();
}

void CVlmConvFilterBox::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  Log("OnMove");
  if (!opening_) SaveRect();
}

void CVlmConvFilterBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A change of window state alone also updates whether the grip shows.
  if (event->type() == QEvent::WindowStateChange && grip_) grip_->setVisible(!isMaximized());
}

void CVlmConvFilterBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt places a dialog when it first shows it; a box with a remembered rectangle goes back
  // there instead.
  if (!event->spontaneous() && placed_ && savedRect_ && !savedRect_->isNull()) {
    setGeometry(*savedRect_);
  }
}

void CVlmConvFilterBox::closeEvent(QCloseEvent* event) {
  Log("OnClose");
  QDialog::closeEvent(event);
}

}  // namespace velmo::engine::qtui
