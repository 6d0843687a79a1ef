#include "Runtime/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ostrel {
namespace {

// The start of a span of `length` centred over the owner's span, then inside [low, high) where
// it fits, else at `low`.
int placedStart(int length, int ownerStart, int ownerLength, int low, int high) {
    const int start = ownerStart + (ownerLength - length) / 2;
    return std::max(low, std::min(start, high - length));
}

} // namespace

QPoint centredPlacement(QSize size, const QRect& owner, const QRect& available) {
    return {placedStart(size.width(), owner.x(), owner.width(), available.x(),
                        available.x() + available.width()),
            placedStart(size.height(), owner.y(), owner.height(), available.y(),
                        available.y() + available.height())};
}

WindowSizes sizesWithin(const WindowSizes& own, QSize available, QSize frame, QSize bars) {
    const QSize room = (available - frame).expandedTo(QSize(0, 0));
    return {own.minimumContent.boundedTo((room - bars).expandedTo(QSize(0, 0))),
            own.initial.boundedTo(room)};
}

QRect frameWithin(const QRect& frame, const QRect& available) {
    const QSize size = frame.size().boundedTo(available.size());
    // A frame centred over itself stays where it is, unless that is outside the area.
    return {centredPlacement(size, QRect(frame.topLeft(), size), available), size};
}

void placeOver(QWidget& window, const QWidget& owner) {
    const QWidget& ownerWindow = *owner.window();
    const QScreen* screen = ownerWindow.screen();
    const QRect available = screen ? screen->availableGeometry() : ownerWindow.frameGeometry();
    // A window not shown yet has no frame: it will get the decorations the owner has.
    const QSize decorations = ownerWindow.frameGeometry().size() - ownerWindow.size();
    window.move(
        centredPlacement(window.size() + decorations, ownerWindow.frameGeometry(), available));
}

} // namespace ostrel
