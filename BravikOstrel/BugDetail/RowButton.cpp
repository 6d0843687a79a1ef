#include "BugDetail/RowButton.h"

namespace ostrel {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    // Its labels draw in their own colours, not in the button text's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Narrower than its labels would like where the pane is narrow: they elide. A button's own
    // policy keeps it as wide as its hint, which pushed the pane's other controls out of sight.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void RowButton::paintEvent(QPaintEvent*) {}

} // namespace ostrel
