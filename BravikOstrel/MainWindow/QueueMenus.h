#pragma once

#include "MainWindow/QueuePanelLists.h"

#include <string>
#include <vector>

namespace ostrel {

// What a queue menu entry asks the model to do.
enum class QueueAction {
    queueNextInAuto, // queueNextInAuto(item)
    moveToAuto,      // moveQueueItem(item, to: auto)
    moveToManual,    // moveQueueItem(item, to: manual)
    cancel,          // cancelQueueItem(item)
    retryInAuto,     // retryQueueItem(item, auto)
    retryInManual,   // retryQueueItem(item, manual)
    remove,          // removeQueueItem(item)
    queueBugNext,    // queueNext(bug)
    addBugToAuto,    // addToQueue(bug, auto)
    addBugToManual,  // addToQueue(bug, manual)
};

struct QueueMenuEntry {
    std::string title;
    bool enabled = true;
    QueueAction action;
    bool separatorBefore = false;
    bool destructive = false;

    bool operator==(const QueueMenuEntry&) const = default;
};

// The menus of the queue panel, as pure lists of entries.
namespace QueueMenus {

// A queue row outside the table ("Processed", "In Review").
std::vector<QueueMenuEntry> rowMenu(const BugQueueItem& item, const QueuePanelLists& lists);
// A row of the queue table: no "Add to Manual Queue", and "Remove" without destructive look.
std::vector<QueueMenuEntry> tableMenu(const BugQueueItem& item, const QueuePanelLists& lists);
// A bug in review that is not queued.
std::vector<QueueMenuEntry> serverReviewMenu();

} // namespace QueueMenus
} // namespace ostrel
