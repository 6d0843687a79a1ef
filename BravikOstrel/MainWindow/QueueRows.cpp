/*
 * Builds the summary rows of the queue panel from the store's items and the server's bug
 * summaries, and gives each row accessory its symbol, tint, tool tip and size. Both `make`
 * functions pass titles and app names through `PlainText::line` and show the caller's display
 * position as the leading text. They differ in where the badges come from.
 */
#include "MainWindow/QueueRows.h"

#include "MainWindow/PlainText.h"

#include <QFontMetrics>

namespace ostrel {

namespace QueueRow {

CompactQueueSummaryRow make(const BugQueueItem& item, const BKBugSummaryDTO* bug,
                            const std::optional<std::string>& serverStatus, bool hasMergeConflicts,
                            int displayPosition, bool showsDragHandle, bool isSelected,
                            const Theme& theme) {
    CompactQueueSummaryRow row;
    // `bug` may be null; when it is given, its title and app name win over the item's stored ones.
    row.title = PlainText::line(bug ? bug->title : item.title);
    row.appName = PlainText::line(bug ? bug->appName : item.appName);
    if (serverStatus) {
        // Badge order is server status, then local status, then conflicts; the server badge comes
        // only from `serverStatus`, never from `bug`'s own status.
        row.statusBadges.push_back(serverStatusBadge(*serverStatus, theme));
    }
    // The local badge is added only when `localStatusBadge` yields one for the item's status.
    if (auto local = localStatusBadge(item.status, theme)) {
        row.statusBadges.push_back(std::move(*local));
    }
    if (hasMergeConflicts) {
        row.statusBadges.push_back(mergeConflictBadge(theme));
    }
    // The position is shown as given; for example 3 shows "3", with no offset added here.
    row.leadingText = QString::number(displayPosition);
    row.showsDragHandle = showsDragHandle;
    row.isSelected = isSelected;
    return row;
}

} // namespace QueueRow

namespace ServerReviewRow {

CompactQueueSummaryRow make(const BKBugSummaryDTO& bug, int displayPosition, bool hasMergeConflicts,
                            bool isSelected, const Theme& theme) {
    CompactQueueSummaryRow row;
    row.title = PlainText::line(bug.title);
    row.appName = PlainText::line(bug.appName);
    // Here the summary's own status always gives the first badge, unlike `QueueRow::make`.
    row.statusBadges.push_back(serverStatusBadge(bug.status, theme));
    if (hasMergeConflicts) {
        row.statusBadges.push_back(mergeConflictBadge(theme));
    }
    row.leadingText = QString::number(displayPosition);
    row.isSelected = isSelected;
    return row;
}

} // namespace ServerReviewRow

std::optional<QueueRowAccessoryLook> accessoryLook(QueueRowAccessory accessory,
                                                   const Theme& theme) {
    switch (accessory) {
    case QueueRowAccessory::none:
        return std::nullopt;
    case QueueRowAccessory::lock:
        return QueueRowAccessoryLook{"lock.fill", theme.textSecondary, QStringLiteral("Running"),
                                     QFontMetrics(theme.font(TextStyle::caption)).height()};
    case QueueRowAccessory::addButton:
        return QueueRowAccessoryLook{"plus.circle.fill", theme.accent,
                                     QStringLiteral("Add to Queue"),
                                     QFontMetrics(theme.font(TextStyle::body)).height()};
    }
    // Reached only for a value outside the named cases.
    return std::nullopt;
}
} // namespace ostrel
