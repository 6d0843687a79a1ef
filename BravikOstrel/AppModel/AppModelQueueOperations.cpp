/*
 * Handles the user's work on the local bug queue: adding, queueing next, reordering, moving
 * between manual and automatic modes, cancelling, removing and retrying items. Each change runs
 * through QueueManager on Worker::store and is followed by reloadLocalState, so queueItems_
 * matches the store; a thrown std::exception becomes the error message. Where a goal flow is
 * chosen, a bug that isBugInReview reports in review gets addressReview. After an item lands,
 * followUpInQueue prepares a manual item's investigation and worktree, or opens the repository
 * settings for an item still waiting for a mapping. Reordering is applied to the model first and
 * put back from the store if saving fails.
 */
#include "AppModel/AppModel.h"
#include "AppModel/ReviewState.h"
#include "Backend/BugID.h"
#include "Common/Joined.h"

#include <algorithm>
#include <utility>

namespace ostrel {

// The listed summary and the shown detail's bug are both passed on, each as nullptr when absent;
// the detail counts only when it shows this very bug.
bool AppModel::isBugInReview(std::string_view bugID) const {
    // The queue holds short ids, the backend full ones: compare the short forms.
    const std::string id = BugID::normalized(bugID);
    const auto listed = std::find_if(bugs_.begin(), bugs_.end(), [&](const auto& bug) {
        return BugID::normalized(bug.id) == id;
    });
    return ostrel::isBugInReview(listed != bugs_.end() ? &*listed : nullptr,
                                 detailShowsBug(id) ? &selectedDetail_->bug : nullptr);
}

void AppModel::raiseMappingPrompt(const std::string& bundleID) {
    setMappingFocusBundleID(bundleID);
    setRepositorySettingsPresented(true);
}

// A manual item is prepared whatever its status; an item in another mode only raises the mapping
// prompt when it is still waiting for a mapping.
QCoro::Task<> AppModel::followUpInQueue(BugQueueItem item, QueueMode mode) {
    if (mode == QueueMode::manual) {
        co_await prepareManualQueueItem(item);
    } else if (item.status == QueueItemStatus::waitingForMapping) {
        raiseMappingPrompt(item.bundleID);
    }
}

// Enqueues the bug and selects the new item. With `next` it is also put at the head in the same
// store job, before the model reloads. Returns std::nullopt when no queue manager exists or
// anything throws.
QCoro::Task<std::optional<BugQueueItem>> AppModel::enqueueBug(BKBugSummaryDTO bug, QueueMode mode,
                                                              bool next) {
    try {
        co_await openDatabaseIfNeeded(false);
        if (!queueManager_) {
            co_return std::nullopt;
        }
        const BugQueueItem item = co_await Tasks::run(
            Worker::store,
            [](const std::shared_ptr<QueueManager>& manager, const BKBugSummaryDTO& summary,
               QueueMode target, bool first) {
                const BugQueueItem enqueued = manager->enqueue(summary, target);
                if (first) {
                    manager->queueNext(enqueued.id);
                }
                return enqueued;
            },
            queueManager_, bug, mode, next);
        setSelectedQueueItemID(item.id);
        co_await reloadLocalState();
        co_return item;
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return std::nullopt;
    }
}

QCoro::Task<> AppModel::addToQueue(BKBugSummaryDTO bug, std::optional<QueueMode> mode) {
    const QueueMode queueMode = mode.value_or(selectedQueueMode_);
    if (const auto item = co_await enqueueBug(bug, queueMode, false)) {
        co_await followUpInQueue(*item, queueMode);
    }
}

QCoro::Task<> AppModel::queueNext(BKBugSummaryDTO bug) {
    // Always goes to the automatic queue, so there is no manual preparation, only the mapping
    // prompt.
    const auto item = co_await enqueueBug(bug, QueueMode::automatic, true);
    if (item && item->status == QueueItemStatus::waitingForMapping) {
        raiseMappingPrompt(bug.bundleID);
    }
}

// Reorders the model's copy at once, only among the non-terminal items of the moved item's mode.
// Items whose status is reorder-locked at the head stay first: with active L, A, B, C where L is
// locked, moving C before L gives L, C, A, B. Returns false when the item is missing or locked, or
// when the order did not change.
bool AppModel::reorderLocalQueueItems(const Uuid& itemID, const std::optional<Uuid>& before) {
    const auto moved = std::find_if(queueItems_.begin(), queueItems_.end(),
                                    [&](const auto& item) { return item.id == itemID; });
    if (moved == queueItems_.end()) {
        return false;
    }
    const QueueMode mode = moved->queueMode;
    const auto inActiveQueue = [&](const BugQueueItem& item) {
        return !isTerminal(item.status) && item.queueMode == mode;
    };

    std::vector<BugQueueItem> active;
    std::copy_if(queueItems_.begin(), queueItems_.end(), std::back_inserter(active), inActiveQueue);
    std::vector<Uuid> oldOrder;
    std::ranges::transform(active, std::back_inserter(oldOrder), &BugQueueItem::id);

    const auto found = std::ranges::find(active, itemID, &BugQueueItem::id);
    if (found == active.end() || isReorderLocked(found->status)) {
        return false;
    }
    BugQueueItem item = *found;
    active.erase(found);
    // Index of the first unlocked item after the erase; if all are locked it equals the size, so
    // the item goes to the end.
    const auto lockedHead =
        std::find_if(active.begin(), active.end(),
                     [](const auto& other) { return !isReorderLocked(other.status); }) -
        active.begin();
    // A missing or unknown `before` places the item at the end of its queue.
    auto index = static_cast<std::ptrdiff_t>(active.size());
    if (before) {
        if (const auto neighbour = std::ranges::find(active, *before, &BugQueueItem::id);
            neighbour != active.end()) {
            index = neighbour - active.begin();
        }
    }
    active.insert(active.begin() + std::max(lockedHead, index), std::move(item));

    std::vector<Uuid> newOrder;
    std::ranges::transform(active, std::back_inserter(newOrder), &BugQueueItem::id);
    if (newOrder == oldOrder) {
        return false;
    }
    // Positions are renumbered from 0 for the active items only; the other mode and terminal items
    // keep theirs.
    for (std::size_t position = 0; position < active.size(); ++position) {
        active[position].queuePosition = static_cast<std::int64_t>(position);
    }
    auto rebuilt = queueItems_;
    auto next = active.begin();
    // Active items go back into the slots active items held before, in their new order, so other
    // items keep their places in queueItems_.
    for (BugQueueItem& place : rebuilt) {
        if (inActiveQueue(place) && next != active.end()) {
            place = *next++;
        }
    }
    setQueueItems(std::move(rebuilt));
    return true;
}

// The screen shows the new order before the store is written. The reload also runs when nothing
// changed locally, picking up whatever the store decided.
QCoro::Task<> AppModel::moveQueueItem(Uuid itemID, std::optional<Uuid> before) {
    const bool changed = reorderLocalQueueItems(itemID, before);
    std::optional<std::string> failure;
    try {
        if (queueManager_) {
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& id,
                   const std::optional<Uuid>& neighbour) { manager->reorder(id, neighbour); },
                queueManager_, itemID, before);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) {
        co_return;
    }
    if (changed) {
        // Put the stored order back on screen; the first error is the one to show.
        try {
            co_await reloadLocalState();
        } catch (const std::exception&) {
        }
    }
    // Set last, so a failing reload inside the recovery attempt does not hide the first error.
    setErrorMessage(*failure);
}

// The flow is chosen before any await: addressReview when the bug is in review, else the item's
// own flow, and fixBug for an item the model does not hold.
QCoro::Task<> AppModel::moveQueueItem(Uuid itemID, QueueMode to) {
    QueueItemGoalFlow flow = QueueItemGoalFlow::fixBug;
    if (const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
        item != queueItems_.end()) {
        flow = isBugInReview(item->bugID) ? QueueItemGoalFlow::addressReview : item->goalFlow;
    }
    std::optional<BugQueueItem> moved;
    try {
        co_await openDatabaseIfNeeded(false);
        if (!queueManager_) {
            co_return;
        }
        moved = co_await Tasks::run(
            Worker::store,
            [](const std::shared_ptr<QueueManager>& manager, const Uuid& id, QueueMode target,
               QueueItemGoalFlow goalFlow) { return manager->move(id, target, goalFlow); },
            queueManager_, itemID, to, flow);
        if (!moved) {
            co_return;
        }
        setSelectedQueueItemID(moved->id);
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    // Runs outside the try; a manual item's preparation reports its own failures.
    co_await followUpInQueue(*moved, to);
}

QCoro::Task<> AppModel::queueNextInAuto(Uuid itemID) {
    // Decided on the model's copy of the item, read once before the first await: a finished
    // item, or one whose bug went into review since it was queued, is retried; one of the
    // manual queue moves; one of the automatic queue stays. Then it goes next.
    std::optional<QueueItemGoalFlow> retryFlow;
    std::optional<QueueItemGoalFlow> moveFlow;
    // Trace: a manual item with fixBug whose bug is now in review takes the retry branch with
    // addressReview, not the move branch. An item the model does not hold is moved with fixBug.
    if (const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
        item == queueItems_.end()) {
        moveFlow = QueueItemGoalFlow::fixBug;
    } else {
        const bool inReview = isBugInReview(item->bugID);
        if (isTerminal(item->status) ||
            (inReview && item->goalFlow != QueueItemGoalFlow::addressReview)) {
            retryFlow = inReview ? QueueItemGoalFlow::addressReview : QueueItemGoalFlow::fixBug;
        } else if (item->queueMode == QueueMode::manual) {
            moveFlow = inReview ? QueueItemGoalFlow::addressReview : item->goalFlow;
        }
    }
    try {
        co_await openDatabaseIfNeeded(false);
        if (queueManager_) {
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& id,
                   std::optional<QueueItemGoalFlow> retryWith,
                   std::optional<QueueItemGoalFlow> moveWith) {
                    if (retryWith) {
                        manager->retry(id, *retryWith, QueueMode::automatic);
                    } else if (moveWith) {
                        manager->move(id, QueueMode::automatic, *moveWith);
                    }
                    // Runs after the retry or move in the same store job, so it always acts on the
                    // item in the automatic queue.
                    manager->queueNext(id);
                },
                queueManager_, itemID, retryFlow, moveFlow);
        }
        setSelectedQueueItemID(itemID);
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    // Checked on the reloaded items, so an item that the retry or move left waiting for a mapping
    // opens the repository settings.
    if (const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
        item != queueItems_.end() && item->status == QueueItemStatus::waitingForMapping) {
        raiseMappingPrompt(item->bundleID);
    }
}

// With a terminal tab open for the item it only hands the interrupt on and returns; the store is
// not touched here.
QCoro::Task<> AppModel::cancelQueueItem(Uuid itemID) {
    if (const auto tab = terminalTabs_.tabForQueueItemID(itemID)) {
        // The interrupt handling decides what becomes of the session, its tab and the item.
        handleUserInterrupt(tab->sessionID(), clock_());
        co_return;
    }
    // queueStartUnderWay_ is a weak reference; a start that has ended gives nothing, and one for
    // another item is left alone.
    if (const auto start = queueStartUnderWay_.lock(); start && start->itemID == itemID) {
        start->stop = QueueStartUnderWay::Stop::cancelled;
    }
    try {
        if (queueManager_) {
            co_await storeCancellation(itemID);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

// Refused while the item's session is active. After the item is removed, its bug is set back to
// open on the backend and everything is refreshed.
QCoro::Task<> AppModel::removeQueueItem(Uuid itemID) {
    if (activeSessionQueueItemID_ == itemID) {
        setErrorMessage("Stop the running session before removing this queue item.");
        co_return;
    }
    try {
        std::optional<BugQueueItem> removed;
        if (queueManager_) {
            removed = co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& id) {
                    return manager->remove(id);
                },
                queueManager_, itemID);
        }
        if (selectedQueueItemID_ == itemID) {
            setSelectedQueueItemID(std::nullopt);
        }
        co_await reloadLocalState();
        // The reset runs only when the manager returned the removed item, and after the reload; a
        // failed reset still sets the error message.
        if (removed) {
            co_await resetRemovedBugToOpen(removed->bugID);
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

// Throws when there is no backend client; removeQueueItem catches it and shows its message.
QCoro::Task<> AppModel::resetRemovedBugToOpen(std::string bugID) {
    const auto backend = client();
    if (!backend) {
        throw AppStatusUpdateError::missingBackendClient("reset the removed bug to open");
    }
    co_await changeBugStatus(*backend, bugID, "open");
    co_await refresh();
}

QCoro::Task<> AppModel::retryQueueItem(Uuid itemID, std::optional<QueueMode> mode) {
    const QueueMode queueMode = mode.value_or(selectedQueueMode_);
    std::optional<BugQueueItem> retried;
    try {
        const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
        // The item's earlier flow is not kept: only a bug in review gets the follow-up.
        const QueueItemGoalFlow flow = item != queueItems_.end() && isBugInReview(item->bugID)
                                           ? QueueItemGoalFlow::addressReview
                                           : QueueItemGoalFlow::fixBug;
        // Returns silently when no queue manager exists, and also when the manager returns no
        // retried item.
        if (!queueManager_) {
            co_return;
        }
        retried = co_await Tasks::run(
            Worker::store,
            [](const std::shared_ptr<QueueManager>& manager, const Uuid& id,
               QueueItemGoalFlow goalFlow,
               QueueMode target) { return manager->retry(id, goalFlow, target); },
            queueManager_, itemID, flow, queueMode);
        if (!retried) {
            co_return;
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    co_await followUpInQueue(*retried, queueMode);
}

QCoro::Task<> AppModel::retrySelectedQueueItem() {
    if (selectedQueueItemID_) {
        co_await retryQueueItem(*selectedQueueItemID_, std::nullopt);
    }
}

// Both steps run even if the first fails; their messages are joined with one space, so "A." and
// "B." give "A. B.".
QCoro::Task<> AppModel::prepareManualQueueItem(BugQueueItem item) {
    std::vector<std::string> failures;
    try {
        co_await markInvestigateForManualQueue(item.bugID);
    } catch (const std::exception& error) {
        failures.emplace_back(error.what());
    }
    try {
        co_await prepareManualQueueWorktree(item);
    } catch (const std::exception& error) {
        failures.emplace_back(error.what());
    }
    if (!failures.empty()) {
        setErrorMessage(joined(failures, " "));
    }
}

} // namespace ostrel
