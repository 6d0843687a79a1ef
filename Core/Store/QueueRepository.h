#pragma once

#include "Store/QueueRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Database;

// The one place that reads and writes queue_items and queue_events. It decides nothing about
// which change is allowed; QueueManager does. Every operation fails with DatabaseError; a
// row that cannot be read fails with missingColumn naming the first bad column.
class QueueRepository {
public:
    explicit QueueRepository(std::shared_ptr<Database> database);

    // Full or short bug id; looked up by its short form.
    std::optional<BugQueueItem> item(std::string_view bugID);
    // One more than the highest position among the mode's active items; 0 when there is none.
    std::int64_t nextPosition(QueueMode queueMode);
    // Returns whether a row was stored: an item for a short bug id that already has a row
    // stores nothing.
    bool insert(const BugQueueItem& item);
    // `metadataJSON` is stored exactly as given. The item must exist.
    void appendEvent(const Uuid& itemID, const std::string& kind, const std::string& message,
                     const std::optional<Uuid>& sessionID,
                     const std::optional<std::string>& metadataJSON, TimePoint createdAt);
    std::optional<BugQueueItem> item(const Uuid& id);
    // Auto items before manual ones, then by position, then by the time they were added.
    std::vector<BugQueueItem> items(bool includeTerminal,
                                    std::optional<QueueMode> queueMode = std::nullopt);
    // The items in one of the statuses, in the same order; reads no other row.
    std::vector<BugQueueItem> items(std::span<const QueueItemStatus> statuses);
    // Writes every column that can change after the insert.
    void update(const BugQueueItem& item);
    // Writes the position alone, so that nothing else read earlier is written back.
    void updatePosition(const Uuid& id, std::int64_t queuePosition);
    // The item's events and attempts go with it.
    void remove(const Uuid& id);
    // Renumbers the mode's active items 0, 1, 2... in queue order, writing only the
    // positions that change.
    void compactActiveQueuePositions(QueueMode queueMode);
    void compactActiveQueuePositions();
    std::int64_t nextPosition();
    // Items of that exact bundle identifier waiting for a mapping become queued, without an
    // event.
    void markWaitingItemsQueued(const std::string& bundleID);
    // Oldest first.
    std::vector<QueueEvent> events(const Uuid& itemID);
    // The agent session ids that items of other bugs than this one (full or short id) hold.
    std::vector<Uuid> codexSessionIDsOfOtherBugs(std::string_view bugID);

private:
    std::shared_ptr<Database> database_;
};

} // namespace ostrel
