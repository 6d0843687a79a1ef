#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ostrel {

// Where a window of `size` opens: centred over `owner` (a frame), then moved inside `available`
// (the screen's area that panels leave free). The size is kept: a window larger than the area
// starts at the area's top or left edge.
QPoint centredPlacement(QSize size, const QRect& owner, const QRect& available);

// Moves the top-level `window` there, over `owner`'s window and inside the available area of
// the screen that shows it.
void placeOver(QWidget& window, const QWidget& owner);

} // namespace ostrel
