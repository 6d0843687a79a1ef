#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/CompactQueueSummaryRow.h"
#include "MainWindow/QueuePanelLists.h"
#include "Store/QueueRecords.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The rows of a queue item and of a bug in review that is not queued, as summary rows.
namespace QueueRow {

// Title and app name from the bug's summary when there is one, else from the item; badges:
// the server status when given (never the summary's own), the item's local status, then
// "conflicts".
CompactQueueSummaryRow make(const BugQueueItem& item, const BKBugSummaryDTO* bug,
                            const std::optional<std::string>& serverStatus, bool hasMergeConflicts,
                            int displayPosition, bool showsDragHandle, bool isSelected,
                            const Theme& theme);

} // namespace QueueRow

namespace ServerReviewRow {

// The bug's server badge, then "conflicts"; never a drag handle.
CompactQueueSummaryRow make(const BKBugSummaryDTO& bug, int displayPosition, bool hasMergeConflicts,
                            bool isSelected, const Theme& theme);

} // namespace ServerReviewRow

// How a row's accessory looks: the lock mark ("Running"), or the add button ("Add to Queue").
struct QueueRowAccessoryLook {
    std::string_view symbolName;
    QColor tint;
    QString toolTip;
    int size; // square
};

std::optional<QueueRowAccessoryLook> accessoryLook(QueueRowAccessory accessory, const Theme& theme);
} // namespace ostrel
