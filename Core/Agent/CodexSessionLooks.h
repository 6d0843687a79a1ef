#pragma once

#include "Agent/CodexSessionResolver.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The looks of one run of the application for its sessions' conversations in the agent's
// state database. A look that could not read the database found nothing out: the bug's
// conversation may be there already, and no other bug's look may take it. So, until a look of
// that bug reads the database, the conversations begun in its folder from its start's second
// to that failed look are left to it. Used by one thread at a time.
class CodexSessionLooks {
public:
    struct Reading {
        // How long one read waits for a lock that another process of the agent holds.
        std::chrono::milliseconds busyTimeout;
        // How many reads a look makes before it gives up: at least one.
        int reads;
    };

    explicit CodexSessionLooks(Reading reading) : reading_(reading) {}

    // The conversation of the bug's session in `cwd`: the first begun since `startedAt` that
    // is neither in `heldByOtherBugs` nor left to another bug. `now` is when the look began.
    // Throws the last read's DatabaseError when no read could read the database.
    std::optional<CodexSessionRecord> look(const std::string& bugID, const std::string& cwd,
                                           TimePoint startedAt,
                                           const std::set<Uuid>& heldByOtherBugs,
                                           const std::string& databasePath, TimePoint now);

private:
    // The conversations that a failed look of a bug left to it.
    struct Unread {
        std::string bugID;
        std::string cwd;
        std::chrono::sys_seconds from;
        TimePoint until;
    };

    bool leftToAnotherBug(const std::string& bugID, const std::string& cwd,
                          const CodexSessionRecord& record) const;

    Reading reading_;
    std::vector<Unread> unread_;
};

} // namespace ostrel
