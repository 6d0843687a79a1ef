#include "MainWindow/SidewaysScrollArea.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdlib>

namespace ostrel {

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
}

void SidewaysScrollArea::wheelEvent(QWheelEvent* event) {
    // Whichever way the wheel turned most, in pixels where a touchpad gives them, else in
    // notches of 120 of as many lines as the desktop scrolls a notch.
    const auto larger = [](QPoint delta) {
        return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    };
    const int pixels = event->pixelDelta().isNull()
                           ? larger(event->angleDelta()) * QApplication::wheelScrollLines() *
                                 horizontalScrollBar()->singleStep() / 120
                           : larger(event->pixelDelta());
    QScrollBar& bar = *horizontalScrollBar();
    const int before = bar.value();
    bar.setValue(before - pixels);
    // A strip that cannot move (nothing to scroll, or at its end) leaves the wheel to the
    // panes around it.
    event->setAccepted(bar.value() != before);
}

} // namespace ostrel
