#pragma once

class QRect;
class QWidget;

namespace ostrel {

// Scrolls the nearest scroll area that holds `widget` so that `rect`, in the widget's
// coordinates, is in sight: for a list that is as tall as its rows, whose caller scrolls it.
void keepInView(QWidget& widget, const QRect& rect);
// The same for the whole widget, in every scroll area that holds it.
void keepInView(QWidget& widget);

} // namespace ostrel
