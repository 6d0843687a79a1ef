/*
 * Sorts the model's queue items and backend bugs into the queue panel's lists, holding pointers
 * into the state's vectors. The constructor walks the items once, filling the table list,
 * "Processed" and "In Review"; in auto mode it then adds the bugs in review that have no queue
 * item. Every bug-id comparison goes through BugID::normalized, and the per-item queries look at
 * the backend's list first and the selected detail second.
 */
#include "MainWindow/QueuePanelLists.h"

#include "AppModel/ReviewState.h"
#include "Backend/BugID.h"
#include "MainWindow/StatusVocabulary.h"

#include <algorithm>
#include <unordered_set>

namespace ostrel {

BugShortIDIndex::BugShortIDIndex(const std::vector<BKBugSummaryDTO>& bugs) {
    shortIDs_.reserve(bugs.size());
    // Each bug's short id is stored at the bug's own index, so shortID(index) stays aligned with
    // `bugs`, and the map holds pointers into `bugs`, which must outlive the index unchanged.
    for (const BKBugSummaryDTO& bug : bugs) {
        shortIDs_.push_back(BugID::normalized(bug.id));
        // try_emplace keeps the first bug for a repeated short id, so later bugs with that id
        // cannot be found by find.
        first_.try_emplace(shortIDs_.back(), &bug);
    }
}

const BKBugSummaryDTO* BugShortIDIndex::find(const std::string& shortID) const {
    // The argument is normalized the same way as the keys, so any form that normalizes to the same
    // short id finds the bug.
    const auto found = first_.find(BugID::normalized(shortID));
    return found == first_.end() ? nullptr : found->second;
}

QueuePanelLists::QueuePanelLists(const QueuePanelState& state) : state_(state) {
    // The conflicting ids are normalized once here, so each hasMergeConflicts lookup needs only
    // one normalization.
    for (const std::string& id : state.conflictingPullRequestBugIDs) {
        conflicting_.insert(BugID::normalized(id));
    }
    const bool automatic = state.selectedQueueMode == QueueMode::automatic;
    std::unordered_set<std::string> queuedBugs;
    for (const BugQueueItem& item : state.queueItems) {
        queuedBugs.insert(BugID::normalized(item.bugID));
        const bool inReview = isInReview(item);
        const bool followsUpReview = item.goalFlow == QueueItemGoalFlow::addressReview;
        // The table shows the selected mode's unended items. In auto mode it hides an item whose
        // bug is in review, unless the item follows up that review.
        if (item.queueMode == state.selectedQueueMode && !isTerminal(item.status) &&
            !(automatic && inReview && !followsUpReview)) {
            visible_.push_back(&item);
        }
        // Manual items appear only in the table.
        if (item.queueMode != QueueMode::automatic) {
            continue;
        }
        const bool endedForAttention = item.status == QueueItemStatus::awaitingUserInput ||
                                       item.status == QueueItemStatus::failed ||
                                       item.status == QueueItemStatus::cancelled;
        // For example, a failed auto item whose bug is not in review goes to "Processed"; if its
        // bug is in review, it goes to "In Review" instead.
        if (endedForAttention && !inReview) {
            processed_.push_back(&item);
        }
        // A review follow-up that has not ended stays in the table; once it ends, it moves to "In
        // Review".
        if (inReview && !(followsUpReview && !isTerminal(item.status))) {
            inReview_.push_back(&item);
        }
    }
    if (automatic) {
        for (std::size_t index = 0; index < state.bugs.size(); ++index) {
            const BKBugSummaryDTO& bug = state.bugs[index];
            // Bugs are matched against queued items by short id through bugIndex, which must be
            // built from this same `bugs` vector for the indexes to line up. A bug queued in
            // either mode is left out.
            if (isReviewStatus(bug.status) && !queuedBugs.contains(state.bugIndex.shortID(index))) {
                serverReview_.push_back(&bug);
            }
        }
    }
}

const BKBugSummaryDTO* QueuePanelLists::bugSummary(const BugQueueItem& item) const {
    return state_.bugIndex.find(item.bugID);
}

bool QueuePanelLists::detailIsOf(const BugQueueItem& item) const {
    return state_.selectedDetail && BugID::same(state_.selectedDetail->bug.id, item.bugID);
}

std::optional<std::string> QueuePanelLists::serverStatus(const BugQueueItem& item) const {
    // The backend's list wins; the selected detail answers only for a bug missing from that list.
    if (const auto* bug = bugSummary(item)) {
        return bug->status;
    }
    if (detailIsOf(item)) {
        return state_.selectedDetail->bug.status;
    }
    return std::nullopt;
}

bool QueuePanelLists::isInReview(const BugQueueItem& item) const {
    // Both sources are passed, so a bug found only in the selected detail can still count as in
    // review.
    return isBugInReview(bugSummary(item),
                         detailIsOf(item) ? &state_.selectedDetail->bug : nullptr);
}

bool QueuePanelLists::hasMergeConflicts(const std::string& bugID) const {
    return conflicting_.contains(BugID::normalized(bugID));
}

bool QueuePanelLists::isActiveInAuto(const BugQueueItem& item) const {
    return item.queueMode == QueueMode::automatic && !isTerminal(item.status) &&
           (!isInReview(item) || item.goalFlow == QueueItemGoalFlow::addressReview);
}

bool QueuePanelLists::canMove(const BugQueueItem& item) const {
    // Only an unlocked item that is shown in the table can be dragged.
    return !isReorderLocked(item.status) &&
           std::ranges::any_of(visible_, [&](const auto* shown) { return shown->id == item.id; });
}

QueueRowAccessory QueuePanelLists::accessory(const BugQueueItem& item) const {
    // For example, a manual item shows nothing, a locked active auto item shows a lock, and a
    // failed auto item shows the add button.
    if (item.queueMode == QueueMode::manual) {
        return QueueRowAccessory::none;
    }
    if (isActiveInAuto(item)) {
        return isReorderLocked(item.status) ? QueueRowAccessory::lock : QueueRowAccessory::none;
    }
    return QueueRowAccessory::addButton;
}

bool QueuePanelLists::canRemove(const BugQueueItem& item) const {
    // An item whose session is active, or that is starting or running, cannot be removed.
    return state_.activeSessionQueueItemID != item.id &&
           item.status != QueueItemStatus::startingCodex && item.status != QueueItemStatus::running;
}

} // namespace ostrel
