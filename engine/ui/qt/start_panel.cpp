/*
 * Builds the start panel from ConverterFrame helpers: a logo, a centred "Initializing..." label
 * carrying its control id, then the hint line.
 */
#include "engine/ui/qt/start_panel.h"

#include <QLabel>

#include "engine/ui/qt/control_ids.h"

namespace velmo::engine::qtui {

CVlmConvDlg1::CVlmConvDlg1(QWidget* parent) : ConverterFrame(1, parent) {
  AddLogo(ids::kStartLogo, 59);
  auto* text = new QLabel(QStringLiteral("Initializing..."), this);
  SetControlId(text, ids::kStartText);
  text->setAlignment(Qt::AlignCenter);
  Place(text, 75, 3, 177, 59);
  AddHintLine();
}

}  // namespace velmo::engine::qtui
