/*
 * Paints status badges in two sizes. The full badge is a capsule in the theme's mono caption; the
 * compact one is a rounded rectangle in caption 2 with less padding. Both use paintOutlined, which
 * fills at opacity 0.12 and strokes at an opacity set per size, then draw the text centred on one
 * line. Each sizeFor returns the text's advance and height plus padding on both sides. The widget
 * paints through the same static paint that rows call.
 */
#include "MainWindow/StatusBadge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {
namespace {

constexpr int capsulePaddingX = 7;
constexpr int capsulePaddingY = 2;
constexpr int compactPaddingX = 5;
constexpr int compactPaddingY = 1;
constexpr qreal compactRadius = 5;

QFont compactFont(const Theme& theme) {
    return theme.font(TextStyle::caption2);
}

void paintOutlined(QPainter& painter, const QRectF& box, qreal radius, const QColor& color,
                   double strokeOpacity) {
    QPainterPath outline;
    // The half-pixel inset keeps the 1-pixel stroke, centred on the path, inside the rect.
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(outline, withOpacity(color, 0.12));
    painter.setPen(QPen(withOpacity(color, strokeOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

} // namespace

StatusBadge::StatusBadge(const QString& text, const QColor& color, const Theme& theme,
                         QWidget* parent)
    : QWidget(parent), text_(text), color_(color), theme_(theme) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusBadge::sizeHint() const {
    return sizeFor(text_, theme_);
}

QSize StatusBadge::sizeFor(const QString& text, const Theme& theme) {
    const QFontMetrics metrics(theme.monoCaption);
    // For example, text 40 px wide in a font 14 px high gives 40 + 14 by 14 + 4, that is 54 by 18.
    return {metrics.horizontalAdvance(text) + 2 * capsulePaddingX,
            metrics.height() + 2 * capsulePaddingY};
}

void StatusBadge::paint(QPainter& painter, const QRect& rect, const QString& text,
                        const QColor& color, const Theme& theme) {
    // save and restore hand the caller's painter back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes both ends fully round.
    paintOutlined(painter, rect, rect.height() / 2.0, color, 0.35);
    painter.setFont(theme.monoCaption);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), text_, color_, theme_);
}

namespace CompactStatusBadge {

QSize sizeFor(const QString& text, const Theme& theme) {
    const QFontMetrics metrics(compactFont(theme));
    return {metrics.horizontalAdvance(text) + 2 * compactPaddingX,
            metrics.height() + 2 * compactPaddingY};
}

void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
           const Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping to the rect keeps text wider than the badge from spilling into the rest of the row.
    painter.setClipRect(rect);
    paintOutlined(painter, rect, compactRadius, color, 0.24);
    painter.setFont(compactFont(theme));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace CompactStatusBadge
} // namespace ostrel
