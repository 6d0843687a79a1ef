/*
 * Finds the agent's state database and reads from it the first conversation of a folder since a
 * start. `stateDatabasePath` picks the most recently modified `state_*.sqlite` in the agent's
 * home. `firstSessionSince` opens the given path read-only and binds the folder and the start
 * second into `sessionsSinceQuery`. It then walks the rows in creation order, skipping ids that do
 * not parse and rows the caller's predicate rejects. The connection and the statement are held in
 * `SQLiteConnection` and `SQLiteStatement` for the rest of the call.
 */
#include "Agent/CodexSessionResolver.h"

#include "Agent/WorktreeNaming.h"
#include "Common/HomeFolder.h"
#include "Store/DatabaseError.h"
#include "Store/SQLiteHandles.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sqlite3.h>

namespace ostrel::CodexSessionResolver {
namespace {

namespace fs = std::filesystem;

// Of the rows of one second, the one updated least has run the shortest: the fresher one.
constexpr const char* sessionsSinceQuery = "SELECT id, cwd, title, created_at, updated_at\n"
                                           "  FROM threads\n"
                                           " WHERE cwd = ?\n"
                                           "   AND source = 'cli'\n"
                                           "   AND created_at >= ?\n"
                                           " ORDER BY created_at ASC, updated_at ASC";

std::string agentHomeFolder(const std::map<std::string, std::string>& environment) {
    const auto configured = environment.find("CODEX_HOME");
    // An empty `CODEX_HOME` counts as unset.
    if (configured != environment.end() && !configured->second.empty()) {
        return WorktreeNaming::standardizedPath(configured->second);
    }
    return (fs::path(homeFolder()) / ".codex").string();
}

// Both ends must match: "state_5.sqlite" qualifies, but "state_5.sqlite-wal" does not.
bool isCandidate(const std::string& name) {
    return name.starts_with("state_") && name.ends_with(".sqlite");
}

fs::file_time_type modificationTime(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    // A file whose time cannot be read ranks as the oldest.
    return error ? fs::file_time_type::min() : time;
}

// A cell that is not text yields nothing, so the caller falls back. The length comes from
// `sqlite3_column_bytes`, read after the text, rather than from a terminating NUL.
std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Values beyond the range of a time point (a row of the wrong kind) are held at its ends.
TimePoint secondsSince1970(sqlite3_int64 seconds) {
    // The largest whole number of seconds the time point holds. Clamping before the conversion
    // keeps the constructed duration from overflowing.
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();
    return TimePoint(std::chrono::seconds(std::clamp<sqlite3_int64>(seconds, -limit, limit)));
}

} // namespace

std::string stateDatabasePath(const std::map<std::string, std::string>& environment) {
    const fs::path home = agentHomeFolder(environment);
    std::optional<fs::path> best;
    std::error_code error;
    // Iteration stops at the first listing error and keeps the best file found so far. A home
    // folder that is missing lists nothing and yields the fallback name.
    for (fs::directory_iterator entry(home, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(".") || !isCandidate(name)) {
            continue;
        }
        // A tie keeps the one listed first.
        if (!best || modificationTime(*best) < modificationTime(entry->path())) {
            best = entry->path();
        }
    }
    return (best ? *best : home / "state_5.sqlite").string();
}

std::optional<CodexSessionRecord>
firstSessionSince(const std::string& cwd, TimePoint startedAt,
                  const std::function<bool(const CodexSessionRecord&)>& takenElsewhere,
                  const std::string& databasePath, std::chrono::milliseconds busyTimeout) {
    // No database is no conversation; one that vanishes while it is opened fails below.
    std::error_code missing;
    // Only a definite "not there" returns nothing; an error from the check falls through to the
    // open, which then reports the problem.
    if (!fs::exists(databasePath, missing) && !missing) {
        return std::nullopt;
    }
    sqlite3* rawConnection = nullptr;
    const int opened = sqlite3_open_v2(databasePath.c_str(), &rawConnection,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The handle is taken before the result is checked, because SQLite can return a connection
    // even when opening fails, and its message is read from that connection.
    const SQLiteConnection connection(rawConnection);
    if (opened != SQLITE_OK) {
        throw DatabaseError::openFailed(connection ? sqlite3_errmsg(connection.get())
                                                   : "Unable to open Codex state database.");
    }
    sqlite3_busy_timeout(connection.get(), static_cast<int>(busyTimeout.count()));

    sqlite3_stmt* rawStatement = nullptr;
    const int prepared =
        sqlite3_prepare_v2(connection.get(), sessionsSinceQuery, -1, &rawStatement, nullptr);
    const SQLiteStatement statement(rawStatement);
    if (prepared != SQLITE_OK || !statement) {
        throw DatabaseError::prepareFailed(sqlite3_errmsg(connection.get()));
    }

    // Whole seconds to match the stored `created_at`: a start at 100.9 s binds 100.
    const auto startSecond =
        std::chrono::floor<std::chrono::seconds>(startedAt.time_since_epoch()).count();
    // `SQLITE_TRANSIENT` makes SQLite keep its own copy of the folder text.
    sqlite3_bind_text(statement.get(), 1, cwd.c_str(), static_cast<int>(cwd.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.get(), 2, startSecond);

    for (;;) {
        const int stepped = sqlite3_step(statement.get());
        if (stepped == SQLITE_DONE) {
            return std::nullopt;
        }
        if (stepped != SQLITE_ROW) {
            throw DatabaseError::stepFailed(sqlite3_errmsg(connection.get()));
        }
        const auto idText = columnText(statement.get(), 0);
        const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
        if (!id) {
            continue;
        }
        // A missing `cwd` falls back to the queried folder, and a missing title becomes empty.
        CodexSessionRecord record{*id, columnText(statement.get(), 1).value_or(cwd),
                                  columnText(statement.get(), 2).value_or(""),
                                  secondsSince1970(sqlite3_column_int64(statement.get(), 3)),
                                  secondsSince1970(sqlite3_column_int64(statement.get(), 4))};
        // A taken record moves on to the next row, so a later conversation in the same folder can
        // still match.
        if (!takenElsewhere(record)) {
            return record;
        }
    }
}

} // namespace ostrel::CodexSessionResolver
