/*
 * Retries the resolver up to `reading_.reads` times per look, using a filter that rejects records
 * held by other bugs or left to another bug by `unread_`. When every read fails, the look adds an
 * `Unread` entry keyed by bug, folder and start second, or widens an existing one. A later
 * successful look of that bug erases its entries from that second on.
 */
#include "Agent/CodexSessionLooks.h"

#include "Store/DatabaseError.h"

#include <algorithm>

namespace ostrel {

std::optional<CodexSessionRecord>
CodexSessionLooks::look(const std::string& bugID, const std::string& cwd, TimePoint startedAt,
                        const std::set<Uuid>& heldByOtherBugs, const std::string& databasePath,
                        TimePoint now) {
    // Floored to whole seconds, as the database stores them: a start at 10.7 s covers
    // conversations created from 10 s.
    const auto from = std::chrono::floor<std::chrono::seconds>(startedAt);
    const auto takenElsewhere = [&](const CodexSessionRecord& record) {
        return heldByOtherBugs.contains(record.id) || leftToAnotherBug(bugID, cwd, record);
    };
    for (int read = 1;; ++read) {
        try {
            auto found = CodexSessionResolver::firstSessionSince(
                cwd, startedAt, takenElsewhere, databasePath, reading_.busyTimeout);
            // This look has seen what the bug's failed looks since its start could not.
            std::erase_if(unread_, [&](const Unread& left) {
                return left.bugID == bugID && left.cwd == cwd && left.from >= from;
            });
            return found;
        } catch (const DatabaseError&) {
            if (read < reading_.reads) {
                continue;
            }
            const auto same = std::ranges::find_if(unread_, [&](const Unread& left) {
                return left.bugID == bugID && left.cwd == cwd && left.from == from;
            });
            if (same == unread_.end()) {
                unread_.push_back({bugID, cwd, from, now});
            } else {
                // Another failure for the same start only moves `until` later, never earlier.
                same->until = std::max(same->until, now);
            }
            throw;
        }
    }
}

bool CodexSessionLooks::leftToAnotherBug(const std::string& bugID, const std::string& cwd,
                                         const CodexSessionRecord& record) const {
    return std::ranges::any_of(unread_, [&](const Unread& left) {
        // Both ends of the window are inclusive, and only entries of other bugs in the same folder
        // count.
        return left.bugID != bugID && left.cwd == cwd && left.from <= record.createdAt &&
               record.createdAt <= left.until;
    });
}

} // namespace ostrel
