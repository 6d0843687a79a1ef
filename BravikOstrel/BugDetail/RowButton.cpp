#include "BugDetail/RowButton.h"

namespace ostrel {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    // Its labels draw in their own colours, not in the button text's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void RowButton::paintEvent(QPaintEvent*) {}

} // namespace ostrel
