#pragma once

#include <QRect>
#include <optional>

class QWidget;

namespace ostrel::testing {

// The frame that the X window manager has put the top-level `window` in, as the X server has
// it: in device pixels, with its border. None before the manager has framed it, or off X.
std::optional<QRect> managerFrame(const QWidget& window);

} // namespace ostrel::testing
