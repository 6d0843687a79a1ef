/*
 * Draws each symbol as strokes on a 16 by 16 grid and looks the drawings up by name in one static
 * table. pixmap scales the painter to the requested size and device pixel ratio, so one drawing
 * serves any size. has answers from the same table, so every name it accepts is one that pixmap
 * can draw.
 */
#include "Form/ReportIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace bravik::ReportIcons {
namespace {

// Every drawing is made on a grid of 16 by 16 units.
using Drawing = std::function<void(QPainter&)>;

// A page whose top-right corner is cut from (10,1) to (13,4); the polyline draws the fold behind
// that cut.
void page(QPainter& painter) {
    QPainterPath outline;
    outline.moveTo(3, 1);
    outline.lineTo(10, 1);
    outline.lineTo(13, 4);
    outline.lineTo(13, 15);
    outline.lineTo(3, 15);
    outline.closeSubpath();
    painter.drawPath(outline);
    painter.drawPolyline(QPolygonF({{10, 1}, {10, 4}, {13, 4}}));
}

// Three rules at y 7, 9.5 and 12 run from `left` to x 11.
void textLines(QPainter& painter, double left) {
    for (const double y : {7.0, 9.5, 12.0}) {
        painter.drawLine(QPointF(left, y), QPointF(11, y));
    }
}

const std::map<QString, Drawing>& drawings() {
    // A function-local static is built once on the first call, and C++ makes that first
    // initialisation thread-safe.
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("doc"), page},
        {QStringLiteral("doc.text"),
         [](QPainter& painter) {
             page(painter);
             textLines(painter, 5);
         }},
        {QStringLiteral("doc.richtext"),
         [](QPainter& painter) {
             page(painter);
             // With no brush set, the square is filled in the pen's colour. The line after
             // textLines spans from x 5 at y 12, so it covers the shorter rule drawn there.
             painter.fillRect(QRectF(5, 6, 2.5, 2.5), painter.pen().color());
             textLines(painter, 8.5);
             painter.drawLine(QPointF(5, 12), QPointF(11, 12));
         }},
        {QStringLiteral("photo"),
         [](QPainter& painter) {
             painter.drawRoundedRect(QRectF(1, 3, 14, 10), 1.5, 1.5);
             painter.drawPolyline(QPolygonF({{3, 11}, {6, 7.5}, {8, 9.5}, {10, 6.5}, {13, 11}}));
             painter.drawEllipse(QPointF(5, 6), 1, 1);
         }},
        {QStringLiteral("video"),
         [](QPainter& painter) {
             painter.drawRoundedRect(QRectF(1, 4, 10, 8), 1.5, 1.5);
             painter.drawPolygon(QPolygonF({{11, 7}, {15, 5}, {15, 11}, {11, 9}}));
         }},
    };
    return table;
}

} // namespace

bool has(const QString& symbolName) {
    return drawings().contains(symbolName);
}

QPixmap pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio) {
    const auto drawing = drawings().find(symbolName);
    // An unknown name or a size of zero or less gives a null pixmap.
    if (drawing == drawings().end() || size <= 0) {
        return {};
    }
    // At size 17 and ratio 2 the pixmap is 34 pixels square, while the ratio makes it count as 17
    // points; the scale of 17/16 then maps the grid onto it.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap result(pixels, pixels);
    result.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    // The 1.2 width is in grid units, so the stroke thickens in proportion to the size.
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // No brush means closed shapes such as the video's lens are outlined, not filled.
    painter.setBrush(Qt::NoBrush);
    drawing->second(painter);
    return result;
}

} // namespace bravik::ReportIcons
