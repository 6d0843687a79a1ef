#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ostrel {

// One conversation ("thread") in the agent's own state database.
struct CodexSessionRecord {
    Uuid id;
    std::string cwd;
    std::string title;
    TimePoint createdAt;
    TimePoint updatedAt;

    bool operator==(const CodexSessionRecord&) const = default;
};

// Reads the agent's own id of a conversation from the agent's state database. The
// database belongs to the agent: it is only ever opened read-only.
namespace CodexSessionResolver {

// The most recently modified "state_*.sqlite" in $CODEX_HOME (else ~/.codex), or
// "state_5.sqlite" there when there is none. Never fails; the file is not opened.
std::string stateDatabasePath(const std::map<std::string, std::string>& environment);

// The conversation of the command-line agent in the folder that began first at or after
// `startedAt`, leaving out rows whose id is no UUID and those `takenElsewhere` says may be
// another session's; nothing when there is none, or no database. The database keeps whole
// seconds, so `startedAt` counts from the start of its second: a conversation begun earlier is
// another session's, and one begun in that same second is told apart only by
// `takenElsewhere`. A lock that another process of the agent holds is waited for up to
// `busyTimeout`. Throws DatabaseError when the database cannot be opened or read.
std::optional<CodexSessionRecord>
firstSessionSince(const std::string& cwd, TimePoint startedAt,
                  const std::function<bool(const CodexSessionRecord&)>& takenElsewhere,
                  const std::string& databasePath, std::chrono::milliseconds busyTimeout);

} // namespace CodexSessionResolver
} // namespace ostrel
