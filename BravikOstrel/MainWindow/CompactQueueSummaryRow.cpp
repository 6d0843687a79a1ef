/*
 * Lays out and paints the one-line queue row inside a given rect. layout places the parts left to
 * right, each centred vertically in the rect less 5 above and below, and paint draws the row's
 * data into them. Only the title's width gives way, down to 80; past that the app name loses width
 * instead. paint elides the title and app name to their rects and leaves the accessory rect to the
 * caller.
 */
#include "MainWindow/CompactQueueSummaryRow.h"

#include "MainWindow/PlainText.h"
#include "MainWindow/StatusBadge.h"
#include "Runtime/Icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ostrel {
namespace {

constexpr int paddingLeading = 10;
// Subtracted from the content before any part is placed, so nothing is laid out in the rect's last
// 34 pixels.
constexpr int paddingTrailing = 10 + 24;
constexpr int spacing = 8;
constexpr int leadingWidth = 22;
constexpr int handleWidth = 12;
constexpr int titleMinimum = 80;
constexpr int appNameWidth = 110;
constexpr int badgeSpacing = 4;

QFont titleFont(const Theme& theme) {
    return theme.font(TextStyle::caption, QFont::DemiBold);
}

} // namespace

CompactQueueSummaryRow::Geometry CompactQueueSummaryRow::layout(const QRect& rect,
                                                                const Theme& theme) const {
    Geometry geometry;
    const QRect content = rect.adjusted(paddingLeading, 5, -paddingTrailing, -5);
    // One height for the text parts, the taller of the two fonts, so the title and app name share
    // a centre line.
    const int lineHeight =
        std::max(QFontMetrics(titleFont(theme)).height(), QFontMetrics(theme.monoCaption).height());
    // With rowHeight 33 the content is 23 high, so a part 15 high lands 4 below the content top.
    const auto line = [&](int left, int width, int height) {
        return QRect(left, content.top() + (content.height() - height) / 2, width, height);
    };

    std::vector<QSize> badgeSizes;
    for (const StatusBadgeData& badge : statusBadges) {
        // Only the first shownBadges badges are measured and laid out.
        if (badgeSizes.size() == shownBadges) {
            break;
        }
        badgeSizes.push_back(CompactStatusBadge::sizeFor(PlainText::line(badge.text), theme));
    }
    int badgesWidth = 0;
    for (const QSize& size : badgeSizes) {
        // Spacing goes only between badges: widths 30 and 40 sum to 30 + 4 + 40 = 74.
        badgesWidth += size.width() + (badgesWidth > 0 ? badgeSpacing : 0);
    }
    const int accessoryWidth = accessorySize.isEmpty() ? 0 : accessorySize.width();

    // Fixed parts first; the title takes what is left (at least its minimum), and the app
    // name gives way once the title is at its minimum. The badges never shrink.
    int fixed = leadingWidth + spacing + handleWidth + spacing + spacing + appNameWidth;
    if (badgesWidth > 0) {
        fixed += spacing + badgesWidth;
    }
    if (accessoryWidth > 0) {
        fixed += spacing + accessoryWidth;
    }
    // Example: with content 400 wide, badges 150 and an accessory 24, fixed is 168 + 8 + 150 + 8 +
    // 24 = 358. That leaves 42 for the title, which is raised to 80, and the app name drops by 38
    // to 72.
    int titleWidth = content.width() - fixed;
    int appWidth = appNameWidth;
    if (titleWidth < titleMinimum) {
        appWidth = std::max(0, appNameWidth - (titleMinimum - titleWidth));
        titleWidth = titleMinimum;
    }

    int x = content.left();
    geometry.leading = line(x, leadingWidth, lineHeight);
    x += leadingWidth + spacing;
    geometry.handle = line(x, handleWidth, lineHeight);
    x += handleWidth + spacing;
    geometry.title = line(x, titleWidth, lineHeight);
    x += titleWidth + spacing;
    geometry.appName = line(x, appWidth, lineHeight);
    x += appWidth;
    if (badgesWidth > 0) {
        x += spacing;
        for (const QSize& size : badgeSizes) {
            geometry.badges.push_back(line(x, size.width(), size.height()));
            x += size.width() + badgeSpacing;
        }
        // Takes back the spacing added after the last badge.
        x -= badgeSpacing;
    }
    if (accessoryWidth > 0) {
        x += spacing;
        geometry.accessory = line(x, accessoryWidth, accessorySize.height());
    }
    return geometry;
}

void CompactQueueSummaryRow::paint(QPainter& painter, const QRect& rect, const Geometry& geometry,
                                   const Theme& theme) const {
    painter.save();
    // Painted under everything else. save and restore leave the caller's painter as it was.
    painter.fillRect(rect, isSelected ? theme.accentTint : theme.fieldBackground);

    painter.setFont(theme.monoCaption);
    painter.setPen(theme.textSecondary);
    painter.drawText(geometry.leading, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     leadingText);

    // layout keeps the handle's rect even when no handle is drawn, so titles line up with and
    // without it.
    if (showsDragHandle) {
        const int size = QFontMetrics(theme.font(TextStyle::caption2)).height();
        // An icon as tall as a caption2 line, centred in the handle rect and shifted one pixel
        // right and down.
        const QRect icon(geometry.handle.center().x() - size / 2 + 1,
                         geometry.handle.center().y() - size / 2 + 1, size, size);
        painter.drawPixmap(icon,
                           Icons::pixmap("line.3.horizontal", withOpacity(theme.textSecondary, 0.8),
                                         size, painter.device()->devicePixelRatioF()));
    }

    const QFont title = titleFont(theme);
    painter.setFont(title);
    painter.setPen(theme.textPrimary);
    painter.drawText(
        geometry.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(title).elidedText(this->title, Qt::ElideRight, geometry.title.width()));

    painter.setFont(theme.monoCaption);
    painter.setPen(theme.link);
    painter.drawText(geometry.appName, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(theme.monoCaption)
                         .elidedText(appName, Qt::ElideRight, geometry.appName.width()));

    // Indexed by the geometry, which holds at most shownBadges rects, so further status badges are
    // not painted.
    for (std::size_t index = 0; index < geometry.badges.size(); ++index) {
        const StatusBadgeData& badge = statusBadges[index];
        CompactStatusBadge::paint(painter, geometry.badges[index], PlainText::line(badge.text),
                                  badge.color, theme);
    }

    // The border takes the rect's last pixel row.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), theme.border);
    painter.restore();
}

} // namespace ostrel
