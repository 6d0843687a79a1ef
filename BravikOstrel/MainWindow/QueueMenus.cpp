/*
 * Builds the entry lists of the queue panel's context menus. A queue item's menu first offers
 * entries chosen by its mode and by whether it is active in auto, then ends with "Remove from
 * Queue", enabled only if canRemove allows it. Entries that move an item are disabled while its
 * status is reorder-locked.
 */
#include "MainWindow/QueueMenus.h"

namespace ostrel::QueueMenus {

std::vector<QueueMenuEntry> rowMenu(const BugQueueItem& item, const QueuePanelLists& lists) {
    // A reorder-locked item keeps its place, so "Queue Next" and the moves are disabled for it,
    // while "Cancel" and adding it again stay enabled.
    const bool movable = !isReorderLocked(item.status);
    std::vector<QueueMenuEntry> entries;
    if (item.queueMode == QueueMode::manual) {
        entries = {{"Queue Next in Auto", movable, QueueAction::queueNextInAuto},
                   {"Move to Auto Queue", movable, QueueAction::moveToAuto}};
    } else if (lists.isActiveInAuto(item)) {
        entries = {{"Queue Next", movable, QueueAction::queueNextInAuto},
                   {"Move to Manual Queue", movable, QueueAction::moveToManual},
                   {"Cancel", true, QueueAction::cancel}};
    } else {
        // An auto item that has ended or is held back for review is offered again through the
        // retry actions, in whichever queue the user picks.
        entries = {{"Queue Next", movable, QueueAction::queueNextInAuto},
                   {"Add to Auto Queue", true, QueueAction::retryInAuto},
                   {"Add to Manual Queue", true, QueueAction::retryInManual}};
    }
    // In a row menu, "Remove" has a separator before it and the destructive look.
    entries.push_back(
        {"Remove from Queue", lists.canRemove(item), QueueAction::remove, true, true});
    return entries;
}

std::vector<QueueMenuEntry> tableMenu(const BugQueueItem& item, const QueuePanelLists& lists) {
    const bool movable = !isReorderLocked(item.status);
    std::vector<QueueMenuEntry> entries;
    if (item.queueMode == QueueMode::manual) {
        entries = {{"Queue Next in Auto", movable, QueueAction::queueNextInAuto},
                   {"Move to Auto Queue", movable, QueueAction::moveToAuto}};
    } else {
        // In the table, an ended auto item can be retried only in auto.
        entries = {{"Queue Next", movable, QueueAction::queueNextInAuto}};
        if (lists.isActiveInAuto(item)) {
            entries.push_back({"Move to Manual Queue", movable, QueueAction::moveToManual});
            entries.push_back({"Cancel", true, QueueAction::cancel});
        } else {
            entries.push_back({"Add to Auto Queue", true, QueueAction::retryInAuto});
        }
    }
    // In the table, "Remove" keeps the separator, but destructive stays at its default of false.
    entries.push_back({"Remove from Queue", lists.canRemove(item), QueueAction::remove, true});
    return entries;
}

std::vector<QueueMenuEntry> serverReviewMenu() {
    // Every entry is enabled because the bug has no queue item whose status could lock it.
    return {{"Queue Next", true, QueueAction::queueBugNext},
            {"Add to Auto Queue", true, QueueAction::addBugToAuto},
            {"Add to Manual Queue", true, QueueAction::addBugToManual}};
}

} // namespace ostrel::QueueMenus
