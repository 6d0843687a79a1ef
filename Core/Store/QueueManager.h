#pragma once

#include "Store/MappingRepository.h"
#include "Store/QueueRepository.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct BKBugSummaryDTO;

// The one place where bugs enter the work queues, are ordered, move between them, are put
// back for another try, follow an agent session and leave. Each operation reads the item
// fresh, decides, writes, keeps the affected queue's positions dense and appends one audit
// event. Every public operation runs whole under one lock, so no other call of the manager
// interleaves between its read and its write. Failures are the DatabaseError of the store;
// an unknown item or a refused status is a silent no-op.
class QueueManager {
public:
    using Clock = std::function<TimePoint()>;

    // `backendBaseURL` must be an absolute URL (std::invalid_argument otherwise); the bug
    // links of new items are made from it. `clock` gives "now" (the system clock by default).
    QueueManager(QueueRepository queueRepository, MappingRepository mappingRepository,
                 std::string backendBaseURL, Clock clock = {});

    void bootstrap();
    // Stores a new item, or requeues (terminal), moves (active in the other queue) or returns
    // unchanged the bug's existing item. A bug whose short id is empty, "." or ".." (its link
    // would open another page) is refused with std::invalid_argument; nothing is written.
    BugQueueItem enqueue(const BKBugSummaryDTO& bug, QueueMode queueMode);
    // Places the item before `before` (at the end when absent or not in its queue), never
    // ahead of the locked items at the head of its queue.
    void reorder(const Uuid& itemID, const std::optional<Uuid>& before);
    // Places the item right after the locked items at the head of its queue.
    void queueNext(const Uuid& itemID);
    void cancel(const Uuid& itemID);
    // The removed item as it was, or nothing when nothing was removed.
    std::optional<BugQueueItem> remove(const Uuid& itemID);
    std::optional<BugQueueItem> removeImplementedReviewItem(std::string_view bugID);
    // The item after the change, or nothing when the id is unknown.
    std::optional<BugQueueItem> retry(const Uuid& itemID, QueueItemGoalFlow goalFlow,
                                      std::optional<QueueMode> queueMode = std::nullopt);
    std::optional<BugQueueItem> move(const Uuid& itemID, QueueMode to,
                                     std::optional<QueueItemGoalFlow> goalFlow = std::nullopt);
    void setCodexSession(const Uuid& itemID, const Uuid& codexSessionID, bool overwriteExisting);
    void markResumable(const Uuid& itemID);
    // Marks only a queued item, and says whether it did: a start goes on with the item it
    // chose only while nobody has cancelled, started or failed it meanwhile.
    bool markStarting(const Uuid& itemID, const Uuid& sessionID);
    void markRunning(const Uuid& itemID, const Uuid& sessionID);
    void markCodexCompleted(const Uuid& itemID, const Uuid& completionCommentID);
    void markFailed(const Uuid& itemID, const std::string& reason);
    void markCompleted(const Uuid& itemID, const Uuid& completionCommentID);
    void markAwaitingUserInput(const Uuid& itemID, const Uuid& commentID);
    void scheduleIfNeeded();
    // Keeps that the item's agent session could not be looked for: `message` becomes an
    // event, and the item's error when it has none.
    void recordCodexSessionLookupFailure(const Uuid& itemID, const std::string& message);

    // The goal an enqueued bug gets: addressReview for a bug in review or with a pull request.
    static QueueItemGoalFlow goalFlow(const BKBugSummaryDTO& bug);

private:
    struct Event {
        std::string kind;
        std::string message;
        std::optional<Uuid> sessionID;
        std::optional<std::string> metadataJSON;
    };

    // "/v1/bugs/view/<short id>" below the backend base URL.
    std::string bugURL(const std::string& shortID) const;
    // The status a (re)queued item gets: waitingForMapping in the auto queue when its app has
    // no mapping, else queued.
    QueueItemStatus requeuedStatus(const std::string& bundleID, QueueMode queueMode);
    std::optional<BugQueueItem> retryLocked(const Uuid& itemID, QueueItemGoalFlow goalFlow,
                                            std::optional<QueueMode> queueMode);
    std::optional<BugQueueItem> moveLocked(const Uuid& itemID, QueueMode to,
                                           std::optional<QueueItemGoalFlow> goalFlow);
    void place(const Uuid& itemID, const std::optional<Uuid>& before, bool next);
    // A mark of an active item: the change, the write, the compaction when asked, the event.
    template <typename Change> void markActive(const Uuid& itemID, bool compacts, Change change);
    void appendEvent(const Uuid& itemID, const Event& event);

    std::mutex mutex_;
    QueueRepository queueRepository_;
    MappingRepository mappingRepository_;
    std::string backendBaseURL_;
    Clock clock_;
};

} // namespace ostrel
