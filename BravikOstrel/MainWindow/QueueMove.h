#pragma once

#include "Store/QueueRecords.h"

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace ostrel {

// A reorder for the model: the item goes before `follower` (to the end without one).
struct QueueMove {
    Uuid itemID;
    std::optional<Uuid> follower;

    bool operator==(const QueueMove&) const = default;
};

// Turns a drop reported by the queue table (source rows and destination row of the list as
// it stood when the drag began, and the id of the dragged item) into a reorder of the list
// shown now; none when the drop no longer fits it or changes nothing. The item never goes
// above the leading run of reorder-locked items. The rows come one event after the drop, so
// a reload in between may have moved the items: a source row that no longer holds the dragged
// item is ignored.
std::optional<QueueMove> queueMoveForDrop(const std::vector<BugQueueItem>& shown,
                                          const std::set<std::size_t>& sources,
                                          std::size_t destination, const Uuid& draggedID);

// The number of leading items whose status is reorder-locked.
std::size_t lockedLeadingCount(const std::vector<BugQueueItem>& items);

} // namespace ostrel
