/*
 * Paints an app filter as a button that draws itself: icon, title and count laid out in one row
 * inside fixed padding. sizeHint and layout use the same padding and spacing constants, so the
 * measured width and the painted rectangles agree. When the width is capped, layout narrows only
 * the title slot and shownTitle elides the title to fit it. The setters act only when the value
 * differs, and they ask for new geometry only when the size can change.
 */
#include "MainWindow/FilterChip.h"

#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ostrel {
namespace {

// Padding at the left and right ends, padding above and below, and the gap between icon, title and
// count, all in pixels.
constexpr int paddingX = 10;
constexpr int paddingY = 6;
constexpr int spacing = 7;

} // namespace

FilterChip::FilterChip(const QString& title, long long count, std::string icon, bool selected,
                       const Theme& theme, QWidget* parent)
    : QAbstractButton(parent), title_(title), count_(count), icon_(std::move(icon)),
      selected_(selected), theme_(theme) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // With a fixed policy the chip always takes exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty(Icons::symbolNameProperty, QString::fromStdString(icon_));
    setText(title_);
}

void FilterChip::setCount(long long count) {
    if (count != count_) {
        count_ = count;
        // The count's digits change the chip's width, so the layout is asked to measure it again.
        updateGeometry();
        update();
    }
}

void FilterChip::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        // Selection changes only colours, so a repaint is enough.
        update();
    }
}

void FilterChip::setTitle(const QString& title) {
    if (title != title_) {
        title_ = title;
        // Keeps QAbstractButton's own text in step with the title.
        setText(title_);
        updateGeometry();
        update();
    }
}

QFont FilterChip::titleFont() const {
    return theme_.font(TextStyle::caption, QFont::DemiBold);
}

// The icon is square and as tall as one line of the title font.
int FilterChip::iconSize() const {
    return QFontMetrics(titleFont()).height();
}

QSize FilterChip::sizeHint() const {
    const QFontMetrics title(titleFont());
    const QFontMetrics count(theme_.monoCaption);
    // Rounded up: eliding measures the text's fractional width.
    const int titleWidth =
        static_cast<int>(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title_))) + 1;
    // Example: an icon of 16, a title of 60 and a count "14" 14 wide give 10+16+7+60+7+14+10 =
    // 124. A total over 170 is capped, and the title is elided instead.
    const int width = paddingX + iconSize() + spacing + titleWidth + spacing +
                      count.horizontalAdvance(QString::number(count_)) + paddingX;
    const int height = std::max({iconSize(), title.height(), count.height()}) + 2 * paddingY;
    return {std::min(width, maximumChipWidth), height};
}

QSize FilterChip::minimumSizeHint() const {
    // Same as sizeHint, so a layout never squeezes the chip below its natural size.
    return sizeHint();
}

FilterChip::Parts FilterChip::layout(const QRect& rect) const {
    const QRect content = rect.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const int countWidth =
        QFontMetrics(theme_.monoCaption).horizontalAdvance(QString::number(count_));
    Parts parts;
    parts.icon =
        QRect(content.left(), content.center().y() - iconSize() / 2, iconSize(), iconSize());
    // The count is right-aligned against the content's right edge. The title takes what is left
    // between icon and count, never less than zero.
    parts.count =
        QRect(content.right() + 1 - countWidth, content.top(), countWidth, content.height());
    // Example at width 170 with a 16 icon and a 14 count: the content spans x 10..159, the count
    // starts at 146, and the title starts at 33 and is 106 wide.
    const int titleLeft = parts.icon.right() + 1 + spacing;
    parts.title = QRect(titleLeft, content.top(),
                        std::max(0, parts.count.left() - spacing - titleLeft), content.height());
    return parts;
}

QString FilterChip::shownTitle() const {
    return QFontMetrics(titleFont())
        .elidedText(title_, Qt::ElideRight, layout(rect()).title.width());
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Parts parts = layout(rect());

    painter.fillRect(rect(), selected_ ? theme_.accentTint : theme_.fieldBackground);
    QPainterPath outline;
    // The half-pixel inset puts the 1-pixel pen on whole pixels inside the widget instead of half
    // outside it.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(QPen(selected_ ? withOpacity(theme_.accent, 0.42) : theme_.border, 1));
    painter.drawPath(outline);

    // The icon and the count share this colour; the title uses the primary text colour only while
    // the chip is selected.
    const QColor mark = selected_ ? theme_.accent : theme_.textSecondary;
    painter.drawPixmap(parts.icon, Icons::pixmap(icon_, mark, iconSize(), devicePixelRatioF()));
    painter.setFont(titleFont());
    painter.setPen(selected_ ? theme_.textPrimary : theme_.textSecondary);
    painter.drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownTitle());
    painter.setFont(theme_.monoCaption);
    painter.setPen(mark);
    painter.drawText(parts.count, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::number(count_));
}

} // namespace ostrel
