#pragma once

#include <QString>

class QWidget;

namespace ostrel::testing {

// Saves what the widget shows as "<name>.png" in the tests' build folder, under "screens",
// to be looked at; whether it was saved.
bool saveScreen(QWidget& widget, const QString& name);

} // namespace ostrel::testing
