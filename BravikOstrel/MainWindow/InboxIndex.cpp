/*
 * Prepares, for each bug, what the inbox filter needs, so each keystroke scans prepared entries
 * instead of the raw records. Entries keep the order and count of the bugs vector, so the indices
 * that inboxBugs returns point into that vector.
 */
#include "MainWindow/InboxIndex.h"

#include "Backend/BugID.h"
#include "MainWindow/StatusVocabulary.h"

#include <algorithm>
#include <unordered_set>

namespace ostrel {

InboxIndex::InboxIndex(const std::vector<BKBugSummaryDTO>& bugs,
                       const std::vector<BugQueueItem>& queue) {
    std::unordered_set<std::string> queued;
    for (const BugQueueItem& item : queue) {
        // IDs are normalized on both sides so that differently written forms of one bug ID still
        // match.
        queued.insert(BugID::normalized(item.bugID));
    }
    entries_.reserve(bugs.size());
    for (const BKBugSummaryDTO& bug : bugs) {
        Entry entry;
        entry.open = isOpenStatus(bug.status);
        entry.appID = bug.appID;
        // Closed bugs keep an entry, with only the app, to hold their position. Their text is not
        // copied, since no search reaches them.
        if (entry.open) {
            entry.queued = queued.contains(BugID::normalized(bug.id));
            entry.title = QString::fromStdString(bug.title);
            entry.appName = QString::fromStdString(bug.appName);
            entry.description = QString::fromStdString(bug.description.value_or(""));
            // Queued open bugs are counted too, so the header's totals can exceed the number of
            // listed rows.
            ++openCount_;
        }
        entries_.push_back(std::move(entry));
    }
}

std::vector<std::size_t> InboxIndex::inboxBugs(const std::optional<Uuid>& selectedAppID,
                                               const QString& searchText) const {
    // White space and line breaks around the search text do not count.
    const QString search = searchText.trimmed();
    std::vector<std::size_t> listed;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const Entry& entry = entries_[index];
        if (!entry.open || entry.queued || (selectedAppID && entry.appID != *selectedAppID)) {
            continue;
        }
        // A plain case-insensitive substring test: "crash" matches the title "App Crashes on
        // launch".
        if (search.isEmpty() || entry.title.contains(search, Qt::CaseInsensitive) ||
            entry.appName.contains(search, Qt::CaseInsensitive) ||
            entry.description.contains(search, Qt::CaseInsensitive)) {
            listed.push_back(index);
        }
    }
    return listed;
}

int InboxIndex::openBugCount(const Uuid& appID) const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Like the total, this includes bugs that are already in a queue.
        return e.open && e.appID == appID;
    }));
}

} // namespace ostrel
