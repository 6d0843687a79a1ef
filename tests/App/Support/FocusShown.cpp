/*
 * Tells whether keyboard focus can be seen. It grabs a control's on-screen pixels without focus
 * and then with it, and counts the pixels whose colours differ by a contrast ratio of 3 or more.
 * ringedArea and perimeter give the smallest count that a visible ring round the focused part
 * should reach.
 */
#include "App/Support/FocusShown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ostrel::testing {
namespace {

// The colour's luminance from its sRGB components, linearised.
double relativeLuminance(const QColor& colour) {
    // Undoes the sRGB gamma: small components scale linearly, the rest follow the 2.4 power curve.
    const auto linear = [](float component) {
        return component <= 0.04045 ? component / 12.92
                                    : std::pow((component + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// How far two opaque colours stand apart to the eye, from 1 (the same) to 21 (black and
// white), as the accessibility guidelines count it; a focus ring needs 3 at least.
double contrastRatio(const QColor& one, const QColor& other) {
    const double first = relativeLuminance(one);
    const double second = relativeLuminance(other);
    // The 0.05 keeps black from dividing by zero: white against black gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QImage shown(QWidget& control) {
    // Pending paints and focus changes are applied first, so the grab shows the current state.
    QCoreApplication::processEvents();
    QWidget* window = control.window();
    // Grabs the top-level window at the control's offset, so whatever the window paints over the
    // control's area is included.
    return window->grab(QRect(control.mapTo(window, QPoint(0, 0)), control.size())).toImage();
}

} // namespace

int pixelsShowingFocus(QWidget& control) {
    control.clearFocus();
    const QImage before = shown(control);
    control.setFocus(Qt::TabFocusReason);
    const QImage after = shown(control);
    int changed = 0;
    // Compares only the overlap of the two images, in case their sizes differ.
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0) {
                ++changed;
            }
        }
    }
    return changed;
}

QRect ringedArea(QWidget& control) {
    if (const auto* list = qobject_cast<QAbstractItemView*>(&control);
        list && list->currentIndex().isValid()) {
        return list->visualRect(list->currentIndex());
    }
    if (const auto* tabs = qobject_cast<QTabBar*>(&control); tabs && tabs->currentIndex() >= 0) {
        return tabs->tabRect(tabs->currentIndex());
    }
    return control.rect();
}

int perimeter(const QRect& area) {
    return 2 * (area.width() + area.height());
}

} // namespace ostrel::testing
