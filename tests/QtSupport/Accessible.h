#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

namespace ostrel::testing {

// What assistive technology reads of the widget as `text` (its name, description, help).
inline QString accessibleText(QWidget& widget, QAccessible::Text text) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&widget);
    return interface ? interface->text(text) : QString();
}

} // namespace ostrel::testing
