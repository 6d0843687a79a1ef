#pragma once

#include "MainWindow/Theme.h"

class QPainter;
class QRect;
class QWidget;

// The frame that shows which control has the keyboard's focus: a rounded line in the Theme's
// accent, inside the control's rectangle, lined inside with the Theme's background so that it
// shows over any fill. Standard controls get it from `follow`; the lists
// draw it around their focused row themselves.
namespace ostrel::FocusRing {

void paint(QPainter& painter, const QRect& rect, const Theme& theme);

// From now on, whichever control inside `root` has the focus shows the ring, drawn over it,
// unless it draws the ring itself.
void follow(QWidget& root, const Theme& theme);

// The widget draws the ring itself (around its focused row, say); `follow` leaves it alone.
void drawsOwnRing(QWidget& widget);

} // namespace ostrel::FocusRing
