/*
 * Shows the settings page, where the user picks a quality preset and, for Custom, a position on a
 * slider of the target format's values. Choice() hands the picked preset and value back to the
 * caller. The constructor builds the widgets first, then SetUpForTarget fits them to the format's
 * quality table, and an empty table disables everything. Each preset radio's button id is its
 * quality code, so idClicked and checkedId give codes directly. Only Custom enables the slider.
 * The accept button stores the slider position when the format remembers it, while Enter accepts
 * without storing it.
 */
#include "engine/ui/qt/quality_page.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include "common/format_code.h"
#include "engine/core/settings.h"
#include "engine/ui/qt/control_ids.h"
#include "engine/ui/qt/desktop_actions.h"
#include "engine/ui/qt/desktop_look.h"
#include "engine/ui/qt/filter_box.h"
#include "engine/ui/qt/hyperlink.h"
#include "engine/ui/quality_tables.h"
#include "platform/locations.h"

namespace velmo::engine::qtui {
namespace {

// The slider with a focus ring around it while it has the keyboard focus (the style alone
// shows next to nothing on the handle).
class FocusSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QSlider::paintEvent(event);
    // The ring is drawn over the finished slider only while it has focus, so it disappears on the
    // next repaint after focus leaves.
    if (!hasFocus()) return;
    QPainter painter(this);
    DrawFocusRing(this, painter, rect());
  }
};

}  // namespace

CVlmConvDlg2::CVlmConvDlg2(uint32_t targetFormat, std::function<FilterState&()> prepareFilter,
                           QRect* filterRect, QWidget* parent)
    : ConverterFrame(2, parent),
      target_(targetFormat),
      prepareFilter_(std::move(prepareFilter)),
      filterRect_(filterRect) {
  // SetUpForTarget uses the groups, radios and slider, so the controls must exist before it runs.
  BuildControls();
  SetUpForTarget();
  TrackHintsWithoutLine();
}

void CVlmConvDlg2::BuildControls() {
  // Group boxes first, so the controls inside them lie above their frames.
  qualityGroup_ = new QGroupBox(QStringLiteral(" Quality "), this);
  SetControlId(qualityGroup_, ids::kQualityGroup);
  Place(qualityGroup_, 76, 0, 153, 30);
  bitrateGroup_ = new QGroupBox(QStringLiteral(" Bitrate: "), this);
  SetControlId(bitrateGroup_, ids::kBitrateGroup);
  Place(bitrateGroup_, 76, 31, 154, 30);

  // Each radio is added with its quality code as its button id. checkedId and idClicked then yield
  // kQualityLow, kQualityNormal and so on, with no mapping step.
  presets_ = new QButtonGroup(this);
  struct Preset {
    int id;
    const char* text;
    int x;
    int width;
    uint32_t code;
  };
  static constexpr Preset kPresets[] = {
      {ids::kRadioLow, "Low", 82, 29, kQualityLow},
      {ids::kRadioNormal, "Normal", 113, 37, kQualityNormal},
      {ids::kRadioHigh, "High", 152, 33, kQualityHigh},
      {ids::kRadioCustom, "Custom", 187, 38, kQualityCustom},
  };
  for (const auto& preset : kPresets) {
    auto* radio = new QRadioButton(QString::fromLatin1(preset.text), this);
    SetControlId(radio, preset.id);
    Place(radio, preset.x, 12, preset.width, 10);
    presets_->addButton(radio, static_cast<int>(preset.code));
  }
  connect(presets_, &QButtonGroup::idClicked, this, &CVlmConvDlg2::OnPresetChosen);

  slider_ = new FocusSlider(Qt::Horizontal, this);
  SetControlId(slider_, ids::kSlider);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setTickInterval(1);
  slider_->setPageStep(1);
  {
    // The slider keeps its place and width; it is as tall as the style needs, centred on the
    // place's middle line, so its ticks are never cut off.
    const QRect place = units().Rect(82, 44, 140, 9);
    // The height grows to the style's size hint but never shrinks below the place. For example, a
    // 14-pixel place with a 20-pixel hint gives a top of centre minus 10 plus 1.
    const int height = std::max(place.height(), slider_->sizeHint().height());
    slider_->setGeometry(place.x(), place.center().y() - height / 2 + 1, place.width(), height);
  }
  connect(slider_, &QSlider::valueChanged, this, &CVlmConvDlg2::OnSliderMoved);

  auto* accept = AddPictureButton(ids::kAccept, 4, Picture::Accept);
  accept->setToolTip(QStringLiteral("Accept settings"));
  connect(accept, &QToolButton::clicked, this, &CVlmConvDlg2::PressAccept);
  auto* cancel = AddPictureButton(ids::kCancelSettings, 23, Picture::Cancel);
  cancel->setToolTip(QStringLiteral("Cancel conversion"));
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  auto* configure = AddPictureButton(ids::kConfigure, 43, Picture::Configure);
  configure->setToolTip(QStringLiteral("Configure converter"));
  connect(configure, &QToolButton::clicked, this, [this] { RunOptionsProgram(this); });

  auto* logo = AddLogo(ids::kSettingsLogo, 64);
  logo->setToolTip(QStringLiteral("Logo bitmap. Click to visit Tarnwick Development homepage."));

  link_ = new CHyperLink(
      QStringLiteral("Click here if you wish to exclude some files from conversion list"), this);
  SetControlId(link_, ids::kFilterLink);
  link_->setAlignment(Qt::AlignCenter);
  Place(link_, 3, 65, 249, 9);
}

void CVlmConvDlg2::SetUpForTarget() {
  const auto rows = quality::Table(target_);
  if (rows.empty()) {
    // WAV has no quality choice: nothing selected, everything disabled, no bit-rate caption.
    presets_->setExclusive(false);
    for (QAbstractButton* radio : presets_->buttons()) {
      radio->setChecked(false);
      radio->setEnabled(false);
    }
    slider_->setRange(0, 0);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setEnabled(false);
    // With no values there is nothing to point at: no handle stands in the empty frame.
    slider_->hide();
    qualityGroup_->setEnabled(false);
    bitrateGroup_->setEnabled(false);
    bitrateGroup_->setTitle(QString());
    return;
  }
  qualityGroup_->setTitle(QString::fromStdString(quality::QualityGroupCaption(target_)));
  // The positions index the table rows, so a table of five values gives a range of 0 to 4.
  slider_->setRange(0, static_cast<int>(rows.size()) - 1);
  const uint32_t start = quality::StartPosition(target_, settings::StoredSliderPosition(target_));
  slider_->setValue(static_cast<int>(start));
  // setValue emits valueChanged only when the value changes. Starting at 0 would leave the caption
  // unset, so the handler is called directly.
  OnSliderMoved(static_cast<int>(start));
  presets_->button(kQualityNormal)->setChecked(true);
  // setChecked does not emit idClicked, so the preset handler is run by hand. Normal then leaves
  // the slider and bit-rate group disabled.
  OnPresetChosen(kQualityNormal);
}

void CVlmConvDlg2::OnSliderMoved(int position) {
  bitrateGroup_->setTitle(QString::fromStdString(
      quality::SliderGroupCaption(target_, static_cast<uint32_t>(position))));
}

void CVlmConvDlg2::OnPresetChosen(int code) {
  // Every preset except Custom disables the slider, but the slider's value is kept and still
  // reported by Choice().
  const bool custom = code == static_cast<int>(kQualityCustom);
  slider_->setEnabled(custom);
  bitrateGroup_->setEnabled(custom);
}

int CVlmConvDlg2::sliderPosition() const { return slider_->value(); }

QualityChoice CVlmConvDlg2::Choice() const {
  QualityChoice choice;
  if (quality::Table(target_).empty()) return choice;  // normal, no custom value
  const int checked = presets_->checkedId();
  // checkedId is -1 when no radio is checked, and that case falls back to Normal.
  choice.quality = checked >= 0 ? static_cast<uint32_t>(checked) : kQualityNormal;
  choice.bitrate =
      quality::ValueAt(target_, static_cast<uint32_t>(slider_->value())).value_or(0xFFFFFFFFu);
  return choice;
}

void CVlmConvDlg2::PressAccept() {
  if (quality::RemembersPosition(target_)) {
    settings::WriteTwk(target_, static_cast<uint32_t>(slider_->value()));
  }
  accept();
}

void CVlmConvDlg2::keyPressEvent(QKeyEvent* event) {
  // A focused button gets the key first. Only when it does not take the key do Return and Enter
  // accept the page.
  if (PressFocusedButton(event)) return;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter accepts the page as it stands; only the accept button remembers the slider.
    event->accept();
    accept();
    return;
  }
  ConverterFrame::keyPressEvent(event);
}

bool CVlmConvDlg2::focusNextPrevChild(bool next) {
  // Tab into the quality group lands on the selected button and Tab out of it leaves the
  // group, as the desktop's radio groups do; the arrow keys move within the group.
  QAbstractButton* selected = presets_->checkedButton();
  // With no checked, enabled radio, there is no group stop to enforce, so plain Qt tab order
  // applies.
  if (!selected || !selected->isEnabled()) return ConverterFrame::focusNextPrevChild(next);
  const auto inGroup = [this](QWidget* widget) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    return button && presets_->buttons().contains(button);
  };
  const bool fromGroup = inGroup(focusWidget());
  // Each step moves focus once through Qt's chain. Leaving the group ends the walk. Entering from
  // outside jumps to the checked radio. Starting inside skips the sibling radios. For example,
  // with four radios and focus on Normal, Tab passes High and Custom and lands on the slider. The
  // walk is bounded by the radio count plus one.
  for (qsizetype step = 0; step <= presets_->buttons().size(); ++step) {
    if (!ConverterFrame::focusNextPrevChild(next)) return false;
    if (!inGroup(focusWidget())) return true;
    if (!fromGroup) {
      selected->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;
}

bool CVlmConvDlg2::event(QEvent* event) {
  // The link reports its click as this custom event type rather than as a signal, and the page
  // consumes it here.
  if (event->type() == kLinkClickedEvent) {
    OnDlgLinkClick();
    return true;
  }
  return ConverterFrame::event(event);
}

void CVlmConvDlg2::OnDlgLinkClick() {
  platform::AppendDebugLog("In CVlmConvDlg2::OnDlgLinkClick ...\n");
  // With no preparer, the link does nothing. Otherwise the preparer supplies the state before the
  // filter box opens modally over this page, and filterRect_ lets the box restore its last
  // rectangle.
  if (prepareFilter_) {
    FilterState& state = prepareFilter_();
    CVlmConvFilterBox box(state, filterRect_, this);
    box.exec();
  }
  platform::AppendDebugLog("Leaving CVlmConvDlg2::OnDlgLinkClick ...\n");
}

}  // namespace velmo::engine::qtui
