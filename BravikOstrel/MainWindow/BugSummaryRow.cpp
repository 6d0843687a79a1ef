/*
 * Lays out and paints a bug row in two steps. layout works out every rectangle for a given width,
 * relative to a top-left corner at zero. paint translates to the origin and draws the row's data
 * into those rectangles. The geometry carries the title already cut into at most two lines, so
 * paint only measures again to elide the app name. The row's height follows the text and the
 * accessory, whichever ends lower.
 */
#include "MainWindow/BugSummaryRow.h"

#include "MainWindow/PlainText.h"
#include "MainWindow/StatusBadge.h"
#include "MainWindow/TextLines.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ostrel {
namespace {

// Spacings in pixels. padding sits left, right and above the content, and is added again below it.
constexpr int padding = 12;
constexpr int spacing = 10;
constexpr int leadingWidth = 22;
constexpr int dotSize = 7;
constexpr int dotSpacing = 8;
constexpr int lineSpacing = 8;
constexpr int badgeLineSpacing = 8;
constexpr int stackedBadgeSpacing = 6;
constexpr int titleLineLimit = 2;

QFont titleFont(const Theme& theme) {
    return theme.font(TextStyle::callout, QFont::DemiBold);
}

QFont captionFont(const Theme& theme) {
    return theme.font(TextStyle::caption);
}

} // namespace

// Builds from the left: an optional leading column, then the content column, which stops before
// the accessory when there is one. Each block starts below the one before it. QRect::bottom() is
// inclusive, hence the + 1.
BugSummaryRow::Geometry BugSummaryRow::layout(int width, const Theme& theme) const {
    Geometry geometry;
    geometry.width = width;
    int left = padding;
    const int top = padding;
    if (leadingText) {
        geometry.leading = QRect(left, top, leadingWidth, QFontMetrics(theme.monoCaption).height());
        left += leadingWidth + spacing;
    }
    const int right = width - padding;
    int contentRight = right;
    if (!accessorySize.isEmpty()) {
        geometry.accessory = QRect(QPoint(right - accessorySize.width(), top), accessorySize);
        // The flexible space between content and accessory, with a spacing on either side.
        contentRight = geometry.accessory.left() - 2 * spacing;
    }
    // Clamped, so a width narrower than the fixed parts gives empty rects rather than negative
    // widths.
    const int contentWidth = std::max(0, contentRight - left);

    const QFontMetrics title(titleFont(theme));
    const int titleLeft = left + dotSize + dotSpacing;
    const int titleWidth = std::max(0, contentRight - titleLeft);
    geometry.titleLines = limitedLines(this->title, titleFont(theme), titleWidth, titleLineLimit);
    geometry.titleLineHeight = title.lineSpacing();
    // At least one line, so an empty title still reserves a line's height.
    const auto titleLineCount =
        static_cast<int>(std::max<qsizetype>(1, geometry.titleLines.size()));
    // Two lines are one font height plus one line spacing, not two heights.
    geometry.title = QRect(titleLeft, top, titleWidth,
                           title.height() + (titleLineCount - 1) * title.lineSpacing());
    // The dot stands on the title's first baseline.
    geometry.dot = QRect(left, top + title.ascent() - dotSize, dotSize, dotSize);

    int y = geometry.title.bottom() + 1 + lineSpacing;
    const QFontMetrics app(theme.monoCaption);
    geometry.appName = QRect(left, y, contentWidth, app.height());
    y = geometry.appName.bottom() + 1 + lineSpacing;

    const QFontMetrics caption(captionFont(theme));
    const int dateWidth = caption.horizontalAdvance(date);
    std::vector<QSize> badgeSizes;
    int oneLineWidth = dateWidth;
    int badgeHeight = 0;
    for (const StatusBadgeData& badge : statusBadges) {
        badgeSizes.push_back(StatusBadge::sizeFor(PlainText::line(badge.text), theme));
        oneLineWidth += badgeLineSpacing + badgeSizes.back().width();
        badgeHeight = std::max(badgeHeight, badgeSizes.back().height());
    }
    // Example: a date 80 wide and badges 50 and 60 wide need 80 + 8 + 50 + 8 + 60 = 206. Below a
    // content width of 206 the badges go under the date.
    geometry.badgesOnOneLine = oneLineWidth <= contentWidth;
    if (geometry.badgesOnOneLine) {
        // Date and badges are centred vertically in the taller of the caption and the highest
        // badge.
        const int lineHeight = std::max(caption.height(), badgeHeight);
        geometry.date =
            QRect(left, y + (lineHeight - caption.height()) / 2, dateWidth, caption.height());
        int x = left + dateWidth;
        for (const QSize& size : badgeSizes) {
            x += badgeLineSpacing;
            geometry.badges.emplace_back(QPoint(x, y + (lineHeight - size.height()) / 2), size);
            x += size.width();
        }
        y += lineHeight;
    } else {
        // Stacked, the badges start at the left edge on a line of their own, 6 below the date and
        // 6 apart.
        geometry.date = QRect(left, y, dateWidth, caption.height());
        y += caption.height() + stackedBadgeSpacing;
        int x = left;
        for (const QSize& size : badgeSizes) {
            geometry.badges.emplace_back(QPoint(x, y + (badgeHeight - size.height()) / 2), size);
            x += size.width() + stackedBadgeSpacing;
        }
        y += badgeHeight;
    }
    // The accessory may reach lower than the text, so the row grows to hold it. A null accessory
    // rect counts as nothing.
    const int bottom =
        std::max(y, geometry.accessory.isNull() ? 0 : geometry.accessory.bottom() + 1);
    geometry.height = bottom + padding;
    return geometry;
}

void BugSummaryRow::paint(QPainter& painter, const QPoint& origin, const Geometry& geometry,
                          const Theme& theme) const {
    // Saved and restored so that the translation, antialiasing, pen and brush do not leak into the
    // caller's painter.
    painter.save();
    painter.translate(origin);
    const QRect row(0, 0, geometry.width, geometry.height);
    painter.fillRect(row, isSelected ? theme.accentTint : theme.fieldBackground);

    if (leadingText) {
        painter.setFont(theme.monoCaption);
        painter.setPen(theme.textSecondary);
        painter.drawText(geometry.leading, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                         *leadingText);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawEllipse(geometry.dot);

    painter.setFont(titleFont(theme));
    painter.setPen(theme.textPrimary);
    int y = geometry.title.top();
    // The lines come from the geometry as layout cut them. Each gets its own rect, one line
    // spacing below the last.
    for (const QString& line : geometry.titleLines) {
        painter.drawText(
            QRect(geometry.title.left(), y, geometry.title.width(), geometry.titleLineHeight),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
        y += geometry.titleLineHeight;
    }

    painter.setFont(theme.monoCaption);
    painter.setPen(theme.link);
    painter.drawText(geometry.appName, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(theme.monoCaption)
                         .elidedText(appName, Qt::ElideRight, geometry.appName.width()));

    painter.setFont(captionFont(theme));
    painter.setPen(theme.textSecondary);
    painter.drawText(geometry.date, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, date);
    // Badges are matched to statusBadges by index, so the geometry must come from this same row.
    for (std::size_t index = 0; index < geometry.badges.size(); ++index) {
        const StatusBadgeData& badge = statusBadges[index];
        StatusBadge::paint(painter, geometry.badges[index], PlainText::line(badge.text),
                           badge.color, theme);
    }

    // The border takes the row's last pixel row, inside its height.
    painter.fillRect(QRect(0, geometry.height - 1, geometry.width, 1), theme.border);
    painter.restore();
}

} // namespace ostrel
