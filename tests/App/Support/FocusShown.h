#pragma once

#include <QRect>

class QWidget;

namespace ostrel::testing {

// How many pixels of the control, as its window shows them, change by a contrast of at least
// 3:1 when it takes the focus by Tab: what makes the focus seen. The control loses the focus
// first.
int pixelsShowingFocus(QWidget& control);

// What the ring goes round: a list's current row, a tab bar's current tab, else the whole
// control.
QRect ringedArea(QWidget& control);

// A line one pixel wide all round the area: the least a ring round it changes.
int perimeter(const QRect& area);

} // namespace ostrel::testing
