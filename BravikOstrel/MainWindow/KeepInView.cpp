/*
 * Scrolls enclosing QScrollAreas so that a widget, or a rectangle within it, comes into sight.
 * Both helpers walk up the widget's parents and use only the scroll areas whose content widget
 * contains the widget.
 */
#include "MainWindow/KeepInView.h"

#include <QScrollArea>

namespace ostrel {

void keepInView(QWidget& widget, const QRect& rect) {
    for (QWidget* above = widget.parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(&widget)) {
            continue;
        }
        // The rectangle's centre, in the coordinates of the area's content widget.
        const QPoint centre = widget.mapTo(area->widget(), rect.center());
        // Margins from the centre that reach past both edges of the rectangle.
        area->ensureVisible(centre.x(), centre.y(), rect.width() / 2 + 1, rect.height() / 2 + 1);
        return;
    }
}

// Unlike the rectangle version, this one does not stop at the first area found and scrolls every
// enclosing one, with no margin.
void keepInView(QWidget& widget) {
    for (QWidget* above = widget.parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (area && area->widget() && area->widget()->isAncestorOf(&widget)) {
            area->ensureWidgetVisible(&widget, 0, 0);
        }
    }
}

} // namespace ostrel
