// Small pieces that make the engine's windows look at home on a Linux desktop: disabled text
// that stays readable, group-box captions that sit on their frames, and a focus ring for
// controls that the style leaves without one.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>

class QPainter;
class QWidget;

namespace velmo::engine::qtui {

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast disabled text keeps against its background.
inline constexpr double kDisabledTextContrast = 3.0;

// `palette` with its disabled text colours (text, window text, button text) moved towards the
// enabled ones until each keeps kDisabledTextContrast against its background.
QPalette WithReadableDisabledText(QPalette palette);

// Gives a window (and so its controls) the readable disabled text.
void UseReadableDisabledText(QWidget* window);

// Draws the captions of a window's group boxes on their frame lines, as the desktop's own
// dialogs do; the frame stays where it is whether a caption is empty or not.
void PutCaptionsOnFrames(QWidget* window);

// Draws the style's keyboard-focus ring around `area` of `widget`.
void DrawFocusRing(QWidget* widget, QPainter& painter, const QRect& area);

}  // namespace velmo::engine::qtui
