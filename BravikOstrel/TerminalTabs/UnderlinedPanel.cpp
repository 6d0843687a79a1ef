/*
 * Paints a flat background with a band of the line colour along the bottom edge. setColors stores
 * both colours and the band height, then schedules a repaint.
 */
#include "TerminalTabs/UnderlinedPanel.h"

#include <QPainter>

namespace ostrel {

UnderlinedPanel::UnderlinedPanel(QWidget* parent) : QWidget(parent) {}

void UnderlinedPanel::setColors(const QColor& background, const QColor& line, int lineHeight) {
    background_ = background;
    line_ = line;
    lineHeight_ = lineHeight;
    update();
}

void UnderlinedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    // The band covers the bottom lineHeight_ pixels and is drawn over the background fill.
    painter.fillRect(QRect(0, height() - lineHeight_, width(), lineHeight_), line_);
}

} // namespace ostrel
