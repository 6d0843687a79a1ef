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

// A window's own sizes.
struct WindowSizes {
    QSize minimumContent; // the least its content may be made
    QSize initial;        // the window's size when it opens
};

// A window's sizes on a screen whose available area (what panels leave free) is `available`,
// the window's frame adding `frame` around the window and its bars (a menu bar) adding `bars`
// around its content: its own where the area holds them, else cut to what the area leaves,
// each side on its own, so that every control stays within reach.
WindowSizes sizesWithin(const WindowSizes& own, QSize available, QSize frame, QSize bars);

// Where the frame that the window manager has put around a window at `frame` goes so that it
// lies inside `available`: cut to the area's size, each side on its own, and moved no further
// than it takes.
QRect frameWithin(const QRect& frame, const QRect& available);

// Moves the top-level `window` there, over `owner`'s window and inside the available area of
// the screen that shows it.
void placeOver(QWidget& window, const QWidget& owner);

} // namespace ostrel
