/*
 * Puts bugs into the manual and auto work queues and carries them through their statuses, storing
 * every change through QueueRepository and logging it as an event. enqueue normalizes the bug id,
 * reuses an existing row when there is one, and otherwise inserts a new item. reorder and
 * queueNext rebuild the queue's order in memory and write back only the positions that changed.
 * retry, move and the mark methods rewrite status, timestamps and session ids on a freshly read
 * copy, then compact positions. Public methods take mutex_, which is not recursive, and the
 * helpers expect it held; this is why enqueue calls retryLocked and moveLocked rather than retry
 * and move.
 */
#include "Store/QueueManager.h"

#include "Backend/BugID.h"
#include "Backend/WireRecords.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"
#include "Store/DatabaseError.h"

#include <algorithm>
#include <stdexcept>

namespace ostrel {
namespace {

// The metadata is fixed text around UUID texts, which need no escaping.
std::string metadata(std::initializer_list<std::pair<const char*, const Uuid*>> members) {
    // Example: {{"comment_id", &id}} gives {"comment_id":"<id text>"}. A comma goes before every
    // member but the first, since the text is longer than "{" once one member is added. Each
    // pointer must stay valid for the call, which the callers meet by pointing at their parameters
    // and locals.
    std::string json = "{";
    for (const auto& [key, uuid] : members) {
        if (json.size() > 1) {
            json += ",";
        }
        json += std::string("\"") + key + "\":\"" + uuid->toString() + "\"";
    }
    return json + "}";
}

} // namespace

QueueManager::QueueManager(QueueRepository queueRepository, MappingRepository mappingRepository,
                           std::string backendBaseURL, Clock clock)
    : queueRepository_(std::move(queueRepository)),
      mappingRepository_(std::move(mappingRepository)), backendBaseURL_(std::move(backendBaseURL)),
      clock_(std::move(clock)) {
    if (!URLText::isAbsoluteURL(backendBaseURL_)) {
        throw std::invalid_argument("The backend base URL \"" + backendBaseURL_ +
                                    "\" is not an absolute URL.");
    }
    // An empty Clock is replaced here, so clock_() can be called everywhere without a check.
    if (!clock_) {
        clock_ = [] {
            return std::chrono::system_clock::now();
        };
    }
}

void QueueManager::bootstrap() {}

// Throws std::invalid_argument when appendingPathComponents gives nothing. enqueue calls this
// before the insert, so no row is stored in that case.
std::string QueueManager::bugURL(const std::string& shortID) const {
    // The id is one percent-encoded path segment, whatever the backend sent.
    const auto url =
        URLText::appendingPathComponents(backendBaseURL_, {"v1", "bugs", "view", shortID});
    if (!url) {
        throw std::invalid_argument("No bug link can be made from \"" + backendBaseURL_ + "\".");
    }
    return *url;
}

void QueueManager::scheduleIfNeeded() {}

QueueItemGoalFlow QueueManager::goalFlow(const BKBugSummaryDTO& bug) {
    // The status is lowercased first, so "In_Review" and "IN REVIEW" match too. A present prURL
    // chooses addressReview whatever the status.
    const auto status = unicode::lowercased(bug.status);
    if (status == "in_review" || status == "in review" || bug.prURL) {
        return QueueItemGoalFlow::addressReview;
    }
    return QueueItemGoalFlow::fixBug;
}

QueueItemStatus QueueManager::requeuedStatus(const std::string& bundleID, QueueMode queueMode) {
    // Only the auto queue waits for a mapping; a manual item is queued even for an unmapped app.
    // The mapping is looked up by the exact bundle id.
    if (queueMode == QueueMode::automatic && !mappingRepository_.mapping(bundleID)) {
        return QueueItemStatus::waitingForMapping;
    }
    return QueueItemStatus::queued;
}

void QueueManager::appendEvent(const Uuid& itemID, const Event& event) {
    queueRepository_.appendEvent(itemID, event.kind, event.message, event.sessionID,
                                 event.metadataJSON, clock_());
}

BugQueueItem QueueManager::enqueue(const BKBugSummaryDTO& bug, QueueMode queueMode) {
    std::lock_guard lock(mutex_);
    const auto flow = goalFlow(bug);
    const auto shortID = BugID::normalized(bug.id);
    // A link ending in "/view/", "/view/." or "/view/.." would open another page.
    if (shortID.empty() || shortID == "." || shortID == "..") {
        throw std::invalid_argument("The bug id \"" + bug.id +
                                    "\" cannot be queued: it does not name a bug page.");
    }
    // The look-up uses the short id, the same key the bug_id column holds, so each bug has at most
    // one item.
    if (auto existing = queueRepository_.item(shortID)) {
        std::optional<BugQueueItem> changed;
        // A terminal item is requeued and an active item in the other queue is moved, both with
        // the goal flow just computed from the bug. An active item already in this queue is
        // returned as it was, including its old goal flow.
        if (isTerminal(existing->status)) {
            changed = retryLocked(existing->id, flow, queueMode);
        } else if (existing->queueMode != queueMode) {
            changed = moveLocked(existing->id, queueMode, flow);
        }
        // value_or covers a row that vanished between the look-ups, in which case the retry or
        // move returned nothing.
        return changed.value_or(*existing);
    }

    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = shortID;
    item.appID = bug.appID;
    item.appName = bug.appName;
    item.bundleID = bug.bundleID;
    item.title = bug.title;
    item.bugURL = bugURL(shortID);
    item.status = requeuedStatus(bug.bundleID, queueMode);
    item.queuePosition = queueRepository_.nextPosition(queueMode);
    item.queueMode = queueMode;
    item.goalFlow = flow;
    item.createdAt = bug.createdAt;
    item.addedAt = clock_();
    if (!queueRepository_.insert(item)) {
        // Someone outside this manager stored the bug since the look-up; theirs stands.
        if (auto stored = queueRepository_.item(shortID)) {
            return *stored;
        }
        throw DatabaseError::stepFailed("The queue item of bug " + shortID + " was not stored.");
    }
    std::string message = "Added to queue.";
    // The manual message takes precedence; a manual item never gets waitingForMapping anyway, as
    // requeuedStatus shows.
    if (queueMode == QueueMode::manual) {
        message = "Added to manual queue.";
    } else if (item.status == QueueItemStatus::waitingForMapping) {
        message = "Added to queue while waiting for repository mapping.";
    }
    appendEvent(item.id, {"enqueued", message, std::nullopt, std::nullopt});
    return item;
}

void QueueManager::reorder(const Uuid& itemID, const std::optional<Uuid>& before) {
    std::lock_guard lock(mutex_);
    place(itemID, before, false);
}

void QueueManager::queueNext(const Uuid& itemID) {
    std::lock_guard lock(mutex_);
    place(itemID, std::nullopt, true);
}

void QueueManager::place(const Uuid& itemID, const std::optional<Uuid>& before, bool next) {
    // Runs with mutex_ held by reorder or queueNext. The queue for the item's mode is rebuilt in
    // memory from the repository's list, then written back.
    const auto item = queueRepository_.item(itemID);
    if (!item) {
        return;
    }
    auto queue = queueRepository_.items(false, item->queueMode);
    const auto byID = [](const Uuid& id) {
        return [&id](const BugQueueItem& candidate) {
            return candidate.id == id;
        };
    };
    const auto found = std::find_if(queue.begin(), queue.end(), byID(itemID));
    // An item not in that list, or one that is reorder-locked itself, stays where it is and gets
    // no event.
    if (found == queue.end() || isReorderLocked(found->status)) {
        return;
    }
    const auto moved = *found;
    queue.erase(found);

    // Counts the locked items at the head of the queue after the moved item was taken out.
    // Example: [A locked, B, C] gives 1.
    const auto lockedHead = std::find_if(queue.begin(), queue.end(),
                                         [](const BugQueueItem& candidate) {
                                             return !isReorderLocked(candidate.status);
                                         }) -
                            queue.begin();
    // The end of the queue is the default, used for reorder without `before` or with a `before`
    // that is not found in this queue.
    auto target = static_cast<std::ptrdiff_t>(queue.size());
    if (next) {
        target = lockedHead;
    } else if (before) {
        if (const auto anchor = std::find_if(queue.begin(), queue.end(), byID(*before));
            anchor != queue.end()) {
            target = anchor - queue.begin();
        }
    }
    // Clamps the target so it lands past the locked head. Example: with lockedHead 1, a `before`
    // that is the locked item at index 0 gives max(1, 0) = 1, which is right after it.
    const auto index = std::max(lockedHead, target);
    queue.insert(queue.begin() + index, moved);

    // Positions become 0 to size-1 in list order. Only rows whose stored position differs are
    // written, so a move near the end touches few rows.
    for (std::size_t position = 0; position < queue.size(); ++position) {
        if (queue[position].queuePosition != static_cast<std::int64_t>(position)) {
            queueRepository_.updatePosition(queue[position].id,
                                            static_cast<std::int64_t>(position));
        }
    }
    if (next) {
        appendEvent(itemID, {"queuedNext", "Moved queue item next.", std::nullopt, std::nullopt});
    } else {
        // The reported position is the 0-based index in this queue after the move.
        appendEvent(itemID,
                    {"reordered", "Moved queue item to position " + std::to_string(index) + ".",
                     std::nullopt, std::nullopt});
    }
}

void QueueManager::cancel(const Uuid& itemID) {
    std::lock_guard lock(mutex_);
    auto item = queueRepository_.item(itemID);
    // A terminal item is left unchanged and gets no event, so a second cancel does nothing.
    if (!item || isTerminal(item->status)) {
        return;
    }
    item->status = QueueItemStatus::cancelled;
    item->activeSessionID.reset();
    item->cancelledAt = clock_();
    item->errorMessage.reset();
    queueRepository_.update(*item);
    // Runs after the status write, so the renumbering of this queue sees the item as cancelled.
    queueRepository_.compactActiveQueuePositions(item->queueMode);
    appendEvent(itemID, {"cancelled", "Cancelled by user.", std::nullopt, std::nullopt});
}

std::optional<BugQueueItem> QueueManager::remove(const Uuid& itemID) {
    std::lock_guard lock(mutex_);
    const auto item = queueRepository_.item(itemID);
    // An item whose session is starting or running is refused and stays stored; every other
    // status, terminal ones included, is removed. No event is appended.
    if (!item || item->status == QueueItemStatus::startingCodex ||
        item->status == QueueItemStatus::running) {
        return std::nullopt;
    }
    queueRepository_.remove(item->id);
    queueRepository_.compactActiveQueuePositions(item->queueMode);
    return item;
}

std::optional<BugQueueItem> QueueManager::removeImplementedReviewItem(std::string_view bugID) {
    std::lock_guard lock(mutex_);
    const auto item = queueRepository_.item(bugID);
    // The refusal test here is isReorderLocked, not the starting-and-running test that remove
    // uses.
    if (!item || isReorderLocked(item->status)) {
        return std::nullopt;
    }
    queueRepository_.remove(item->id);
    queueRepository_.compactActiveQueuePositions(item->queueMode);
    return item;
}

std::optional<BugQueueItem> QueueManager::retry(const Uuid& itemID, QueueItemGoalFlow goalFlow,
                                                std::optional<QueueMode> queueMode) {
    std::lock_guard lock(mutex_);
    return retryLocked(itemID, goalFlow, queueMode);
}

std::optional<BugQueueItem> QueueManager::retryLocked(const Uuid& itemID,
                                                      QueueItemGoalFlow goalFlow,
                                                      std::optional<QueueMode> queueMode) {
    auto item = queueRepository_.item(itemID);
    if (!item) {
        return std::nullopt;
    }
    // An active item retried in the same queue keeps its position. A terminal item, or one
    // changing queue, gets the next position of the target queue. Example: a failed item at 3 in
    // auto, retried with no mode, moves to auto's next position.
    const auto previousMode = item->queueMode;
    const auto targetMode = queueMode.value_or(previousMode);
    if (isTerminal(item->status) || targetMode != previousMode) {
        item->queuePosition = queueRepository_.nextPosition(targetMode);
    }
    item->queueMode = targetMode;
    // The status is derived again, so a retried auto item whose app has no mapping waits instead
    // of being queued.
    item->status = requeuedStatus(item->bundleID, targetMode);
    item->goalFlow = goalFlow;
    item->activeSessionID.reset();
    item->errorMessage.reset();
    item->startedAt.reset();
    item->completedAt.reset();
    item->cancelledAt.reset();
    queueRepository_.update(*item);
    // The old queue is always compacted. The new one is compacted only when the mode changed,
    // which is the same test as targetMode != previousMode.
    queueRepository_.compactActiveQueuePositions(previousMode);
    if (queueMode && *queueMode != previousMode) {
        queueRepository_.compactActiveQueuePositions(*queueMode);
    }
    appendEvent(itemID, {"retried", "Queued for retry.", std::nullopt, std::nullopt});
    // The item is read again because compaction may have renumbered it; the local copy is returned
    // only if the row has gone.
    return queueRepository_.item(itemID).value_or(*item);
}

std::optional<BugQueueItem> QueueManager::move(const Uuid& itemID, QueueMode to,
                                               std::optional<QueueItemGoalFlow> goalFlow) {
    std::lock_guard lock(mutex_);
    return moveLocked(itemID, to, goalFlow);
}

std::optional<BugQueueItem> QueueManager::moveLocked(const Uuid& itemID, QueueMode to,
                                                     std::optional<QueueItemGoalFlow> goalFlow) {
    auto item = queueRepository_.item(itemID);
    // A missing or reorder-locked item is returned as read (nothing, or the unchanged item), so
    // enqueue gets the current state back.
    if (!item || isReorderLocked(item->status)) {
        return item;
    }
    if (isTerminal(item->status)) {
        // A terminal item goes through the retry path into its new queue, keeping its goal flow
        // unless a new one is given.
        return retryLocked(itemID, goalFlow.value_or(item->goalFlow), to);
    }
    const auto previousMode = item->queueMode;
    const bool changesQueue = to != previousMode;
    // Same queue and no new goal flow means there is nothing to write and no event to log.
    if (!changesQueue && !goalFlow) {
        return item;
    }
    if (changesQueue) {
        item->queuePosition = queueRepository_.nextPosition(to);
    }
    item->queueMode = to;
    if (goalFlow) {
        item->goalFlow = *goalFlow;
    }
    // Status, session and timestamps are reset as in retryLocked. A move within the same queue
    // that only brings a new goal flow keeps the position.
    item->status = requeuedStatus(item->bundleID, to);
    item->activeSessionID.reset();
    item->errorMessage.reset();
    item->startedAt.reset();
    item->completedAt.reset();
    item->cancelledAt.reset();
    queueRepository_.update(*item);
    queueRepository_.compactActiveQueuePositions(previousMode);
    if (changesQueue) {
        queueRepository_.compactActiveQueuePositions(to);
    }
    appendEvent(itemID, {"queueModeChanged", "Moved to " + rawValue(to) + " queue.", std::nullopt,
                         std::nullopt});
    return queueRepository_.item(itemID).value_or(*item);
}

void QueueManager::setCodexSession(const Uuid& itemID, const Uuid& codexSessionID,
                                   bool overwriteExisting) {
    std::lock_guard lock(mutex_);
    auto item = queueRepository_.item(itemID);
    if (!item) {
        return;
    }
    // The first session id is always stored.
    if (!item->codexSessionID) {
        item->codexSessionID = codexSessionID;
        queueRepository_.update(*item);
        appendEvent(itemID, {"codexSessionStored", "Stored Codex session for future resume.",
                             std::nullopt, metadata({{"codex_session_id", &codexSessionID}})});
        return;
    }
    const auto existing = *item->codexSessionID;
    // The same id again writes nothing and logs nothing.
    if (existing == codexSessionID) {
        return;
    }
    // Keeps the stored id and logs both ids, so a different id replaces the stored one only when
    // the caller asks to overwrite.
    if (!overwriteExisting) {
        appendEvent(itemID, {"codexSessionPreserved",
                             "Ignored a different Codex session because this bug is already "
                             "mapped to a session.",
                             std::nullopt,
                             metadata({{"existing_codex_session_id", &existing},
                                       {"ignored_codex_session_id", &codexSessionID}})});
        return;
    }
    item->codexSessionID = codexSessionID;
    queueRepository_.update(*item);
    appendEvent(itemID, {"codexSessionRestored",
                         "Restored this bug to its canonical Codex session.", std::nullopt,
                         metadata({{"previous_codex_session_id", &existing},
                                   {"codex_session_id", &codexSessionID}})});
}

// Takes mutex_ itself, so callers must not already hold it. A terminal item is ignored, so a late
// report after a cancel or failure does not bring the item back.
template <typename Change>
void QueueManager::markActive(const Uuid& itemID, bool compacts, Change change) {
    std::lock_guard lock(mutex_);
    auto item = queueRepository_.item(itemID);
    if (!item || isTerminal(item->status)) {
        return;
    }
    // The change edits the copy and returns its event before the write, so the event can read
    // fields such as activeSessionID as they are at that point.
    const Event event = change(*item);
    queueRepository_.update(*item);
    if (compacts) {
        queueRepository_.compactActiveQueuePositions(item->queueMode);
    }
    appendEvent(itemID, event);
}

void QueueManager::markResumable(const Uuid& itemID) {
    // The status is derived again, so an auto item whose app has no mapping now waits for one
    // instead of being queued.
    markActive(itemID, true, [&](BugQueueItem& item) {
        item.status = requeuedStatus(item.bundleID, item.queueMode);
        item.activeSessionID.reset();
        item.errorMessage.reset();
        return Event{"resumable", "Codex session interrupted; queued to resume.", std::nullopt,
                     std::nullopt};
    });
}

bool QueueManager::markStarting(const Uuid& itemID, const Uuid& sessionID) {
    std::lock_guard lock(mutex_);
    auto item = queueRepository_.item(itemID);
    // Only a queued item is marked. A waitingForMapping, running or terminal item is refused, and
    // the caller learns this from false.
    if (!item || item->status != QueueItemStatus::queued) {
        return false;
    }
    item->status = QueueItemStatus::startingCodex;
    item->activeSessionID = sessionID;
    item->startedAt = clock_();
    item->errorMessage.reset();
    queueRepository_.update(*item);
    appendEvent(itemID, {"startingCodex", "Starting Codex session.", sessionID, std::nullopt});
    return true;
}

void QueueManager::markRunning(const Uuid& itemID, const Uuid& sessionID) {
    // No compaction. The startedAt set by markStarting is kept; it is set here only when the item
    // skipped that step.
    markActive(itemID, false, [&](BugQueueItem& item) {
        item.status = QueueItemStatus::running;
        item.activeSessionID = sessionID;
        if (!item.startedAt) {
            item.startedAt = clock_();
        }
        item.errorMessage.reset();
        return Event{"running", "Codex session is running.", sessionID, std::nullopt};
    });
}

void QueueManager::markCodexCompleted(const Uuid& itemID, const Uuid& completionCommentID) {
    // Keeps activeSessionID, which the event carries, and sets no completion time; no compaction
    // follows.
    markActive(itemID, false, [&](BugQueueItem& item) {
        item.status = QueueItemStatus::codexCompleted;
        item.errorMessage.reset();
        return Event{"codexCompleted", "Completion comment detected; stopping Codex.",
                     item.activeSessionID,
                     metadata({{"completion_comment_id", &completionCommentID}})};
    });
}

void QueueManager::markFailed(const Uuid& itemID, const std::string& reason) {
    // completedAt is set for a failure too, and the reason becomes both the item's error and the
    // event message.
    markActive(itemID, true, [&](BugQueueItem& item) {
        item.status = QueueItemStatus::failed;
        item.activeSessionID.reset();
        item.completedAt = clock_();
        item.errorMessage = reason;
        return Event{"failed", reason, std::nullopt, std::nullopt};
    });
}

void QueueManager::markCompleted(const Uuid& itemID, const Uuid& completionCommentID) {
    markActive(itemID, true, [&](BugQueueItem& item) {
        item.status = QueueItemStatus::completed;
        item.activeSessionID.reset();
        item.completedAt = clock_();
        item.errorMessage.reset();
        return Event{"completed", "Completion comment detected.", std::nullopt,
                     metadata({{"completion_comment_id", &completionCommentID}})};
    });
}

void QueueManager::markAwaitingUserInput(const Uuid& itemID, const Uuid& commentID) {
    markActive(itemID, true, [&](BugQueueItem& item) {
        item.status = QueueItemStatus::awaitingUserInput;
        item.activeSessionID.reset();
        item.completedAt = clock_();
        item.errorMessage.reset();
        return Event{"awaitingUserInput", "Agent asked the user for more information.",
                     std::nullopt, metadata({{"comment_id", &commentID}})};
    });
}

void QueueManager::recordCodexSessionLookupFailure(const Uuid& itemID, const std::string& message) {
    std::lock_guard lock(mutex_);
    auto item = queueRepository_.item(itemID);
    if (!item) {
        return;
    }
    // Only the first lookup failure becomes the item's error; later ones are recorded as events
    // only. There is no terminal check, so a finished item also gets the event.
    if (!item->errorMessage) {
        item->errorMessage = message;
        queueRepository_.update(*item);
    }
    appendEvent(itemID, {"codexSessionLookupFailed", message, std::nullopt, std::nullopt});
}

} // namespace ostrel
