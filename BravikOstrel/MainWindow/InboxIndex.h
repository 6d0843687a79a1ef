#pragma once

#include "Backend/WireRecords.h"
#include "Store/QueueRecords.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the inbox lists and counts, worked out once per change of the bug list or the queue so
// that a keystroke in the search field only compares texts.
//
// A bug is in the inbox when its status, lower-cased, is "open"; no queue item of any state
// names it; it belongs to the selected app (when one is selected); and the trimmed search
// text is empty or found, case-insensitively, in its title, app name or description. Queue
// items hold the short id and the backend the full one, so both sides are compared by their
// short form.
class InboxIndex {
public:
    InboxIndex() = default;
    InboxIndex(const std::vector<BKBugSummaryDTO>& bugs, const std::vector<BugQueueItem>& queue);

    // Indices into the bug list, in its order.
    std::vector<std::size_t> inboxBugs(const std::optional<Uuid>& selectedAppID,
                                       const QString& searchText) const;

    // Open bugs of the whole list, and of one app; queued bugs count too.
    int openBugCount() const { return openCount_; }
    int openBugCount(const Uuid& appID) const;

private:
    struct Entry {
        bool open = false;
        bool queued = false;
        Uuid appID;
        QString title;
        QString appName;
        QString description;
    };

    std::vector<Entry> entries_;
    int openCount_ = 0;
};

} // namespace ostrel
