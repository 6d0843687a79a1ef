/*
 * Works out where a dropped queue item lands among the items shown now, and names its new place by
 * the item that will follow it.
 */
#include "MainWindow/QueueMove.h"

#include <algorithm>

namespace ostrel {

std::size_t lockedLeadingCount(const std::vector<BugQueueItem>& items) {
    // The locked run ends at the first free item. For example, locked, locked, free, locked gives
    // 2, and an empty list gives 0.
    const auto firstFree = std::ranges::find_if(
        items, [](const BugQueueItem& item) { return !isReorderLocked(item.status); });
    return static_cast<std::size_t>(firstFree - items.begin());
}

std::optional<QueueMove> queueMoveForDrop(const std::vector<BugQueueItem>& shown,
                                          const std::set<std::size_t>& sources,
                                          std::size_t destination, const Uuid& draggedID) {
    if (sources.size() != 1) {
        return std::nullopt;
    }
    const std::size_t source = *sources.begin();
    // The source row may be stale; if it no longer holds the dragged item, or that item is now
    // locked, the drop is dropped.
    if (source >= shown.size() || shown[source].id != draggedID ||
        isReorderLocked(shown[source].status)) {
        return std::nullopt;
    }
    const std::size_t locked = lockedLeadingCount(shown);

    std::vector<Uuid> ids;
    ids.reserve(shown.size());
    std::ranges::transform(shown, std::back_inserter(ids), &BugQueueItem::id);
    const std::vector<Uuid> before = ids;
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(source));

    // `destination` counts gaps in the list that still holds the source. Take shown [L, A, B, C]
    // with one locked item, source 1 and destination 3: after the erase the list is [L, B, C],
    // wanted is 2, and the insertion is max(min(2, 3), 1) = 2, giving [L, B, A, C] with follower
    // C.
    const std::size_t sourcesBelow = source < destination ? 1 : 0;
    const std::size_t wanted = destination >= sourcesBelow ? destination - sourcesBelow : 0;
    const std::size_t insertion = std::max(std::min(wanted, ids.size()), locked);
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(insertion), draggedID);
    // A drop into the gap just above or just below the item rebuilds the same order, so nothing is
    // reported.
    if (ids == before) {
        return std::nullopt;
    }
    std::optional<Uuid> follower;
    // An item inserted last has no follower, which means it goes to the end.
    if (insertion + 1 < ids.size()) {
        follower = ids[insertion + 1];
    }
    return QueueMove{draggedID, follower};
}

} // namespace ostrel
