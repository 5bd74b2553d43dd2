// CVlmConvDlg1, the start panel: the logo, "Initializing..." and the hint line. It exists as
// long as the engine's windows and is shown or hidden through the Visible property.
#pragma once

#include "engine/ui/qt/converter_frame.h"

namespace velmo::engine::qtui {

class CVlmConvDlg1 : public ConverterFrame {
  Q_OBJECT
 public:
  explicit CVlmConvDlg1(QWidget* parent = nullptr);
};

}  // namespace velmo::engine::qtui
