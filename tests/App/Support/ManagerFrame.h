#pragma once

#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

namespace ostrel::testing {

// The frame that the X window manager has put the top-level `window` in, as the X server has
// it: in device pixels, with its border. None before the manager has framed it, or off X.
std::optional<QRect> managerFrame(const QWidget& window);

// Keeps the X window manager from framing or placing any window while it lives, as a busy
// machine delays it: what the program opens meanwhile is framed late, after it has shown it.
// It grabs the X server on the program's own connection, so the program's requests go on and
// the manager's wait; the grab ends with the program's connection too. Nothing off X.
class WindowManagerHold {
public:
    WindowManagerHold();
    ~WindowManagerHold();
    WindowManagerHold(const WindowManagerHold&) = delete;
    WindowManagerHold& operator=(const WindowManagerHold&) = delete;
};

// Has the window manager frame `window`, shown while the manager is held, without its title bar
// and handle at first (openbox's undecorated state), as a manager that frames a window in steps.
void frameWithoutTitleBar(const QWidget& window);
// Has the window manager give `window` its title bar and handle: its frame grows late.
void addTitleBar(const QWidget& window);
// The extents of the frame around `window`, as the window manager announces them. None before
// the manager has framed it, or off X.
std::optional<QMargins> managerExtents(const QWidget& window);

} // namespace ostrel::testing
