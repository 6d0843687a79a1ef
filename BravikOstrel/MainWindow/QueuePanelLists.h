#pragma once

#include "Backend/WireRecords.h"
#include "Store/QueueRecords.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

// The bugs of the backend's list by their short id (the first of each), built once per change
// of the list: queue items name bugs by the short id, the backend by its full one.
class BugShortIDIndex {
public:
    BugShortIDIndex() = default;
    explicit BugShortIDIndex(const std::vector<BKBugSummaryDTO>& bugs);

    const BKBugSummaryDTO* find(const std::string& shortID) const;
    // The short id of the list's bug at the index.
    const std::string& shortID(std::size_t index) const { return shortIDs_[index]; }

private:
    std::vector<std::string> shortIDs_;
    std::unordered_map<std::string, const BKBugSummaryDTO*> first_;
};

// What the queue panel shows, derived from the model's state at each update; pure. An auto
// item is listed in at most one place: the queue table while active (and not held back for
// review), "In Review" while its bug is in review, "Processed" when it ended otherwise. Every
// comparison of a bug id from the backend with one of the queue is by the short form. The
// lists point into the state's lists (a long history is not copied at each update), so they
// last only as long as those stay unchanged.
struct QueuePanelState {
    const std::vector<BugQueueItem>& queueItems;
    const std::vector<BKBugSummaryDTO>& bugs;
    const BugShortIDIndex& bugIndex; // of `bugs`
    const std::optional<BKBugDetailResponse>& selectedDetail;
    QueueMode selectedQueueMode;
    const std::optional<Uuid>& activeSessionQueueItemID;
    const std::set<std::string>& conflictingPullRequestBugIDs;
};

// What stands at the end of a queue row.
enum class QueueRowAccessory { none, lock, addButton };

class QueuePanelLists {
public:
    explicit QueuePanelLists(const QueuePanelState& state);

    const BKBugSummaryDTO* bugSummary(const BugQueueItem& item) const;
    std::optional<std::string> serverStatus(const BugQueueItem& item) const;
    bool isInReview(const BugQueueItem& item) const;
    bool hasMergeConflicts(const std::string& bugID) const;
    // Auto, not ended, and either not in review or following up its review.
    bool isActiveInAuto(const BugQueueItem& item) const;
    bool canMove(const BugQueueItem& item) const;
    QueueRowAccessory accessory(const BugQueueItem& item) const;
    // "Remove from Queue" is allowed: not the running session's item, not starting or running.
    bool canRemove(const BugQueueItem& item) const;

    const std::vector<const BugQueueItem*>& visibleQueueItems() const { return visible_; }
    const std::vector<const BugQueueItem*>& processedItems() const { return processed_; }
    const std::vector<const BugQueueItem*>& inReviewItems() const { return inReview_; }
    const std::vector<const BKBugSummaryDTO*>& serverReviewBugs() const { return serverReview_; }

private:
    bool detailIsOf(const BugQueueItem& item) const;

    QueuePanelState state_;
    std::set<std::string> conflicting_;
    std::vector<const BugQueueItem*> visible_;
    std::vector<const BugQueueItem*> processed_;
    std::vector<const BugQueueItem*> inReview_;
    std::vector<const BKBugSummaryDTO*> serverReview_;
};

} // namespace ostrel
