// CVlmConvDlg2, the settings page: the quality presets, the slider of custom values for the
// target format, accept, cancel, configure, the logo and the link to the filter box.
#pragma once

#include <QRect>
#include <functional>

#include "engine/core/filter_state.h"
#include "engine/ui/engine_ui.h"
#include "engine/ui/qt/converter_frame.h"

class QButtonGroup;
class QGroupBox;
class QRadioButton;
class QSlider;
class QToolButton;

namespace velmo::engine::qtui {

class CHyperLink;

class CVlmConvDlg2 : public ConverterFrame {
  Q_OBJECT
 public:
  // `filterRect` keeps the filter box's last rectangle between openings (may be nullptr).
  CVlmConvDlg2(uint32_t targetFormat, std::function<FilterState&()> prepareFilter,
               QRect* filterRect, QWidget* parent = nullptr);

  // What the page gives back when accepted: the selected preset (normal for WAV) and the
  // custom value of the slider's position (none for WAV).
  QualityChoice Choice() const;

  uint32_t targetFormat() const { return target_; }
  int sliderPosition() const;

  // The accept button: stores the slider position (MP3, WMA, OGG) and accepts.
  void PressAccept();
  // Opens the filter box as the link does.
  void OnDlgLinkClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void BuildControls();
  void SetUpForTarget();
  void OnSliderMoved(int position);
  void OnPresetChosen(int code);

  uint32_t target_;
  std::function<FilterState&()> prepareFilter_;
  QRect* filterRect_;
  QGroupBox* qualityGroup_ = nullptr;
  QGroupBox* bitrateGroup_ = nullptr;
  QButtonGroup* presets_ = nullptr;
  QSlider* slider_ = nullptr;
  CHyperLink* link_ = nullptr;
};

}  // namespace velmo::engine::qtui
