/*
 * Creates and upgrades the store's SQLite schema in place each time the store is opened. openStore
 * builds the Database with refuseNewerSchema as its check and then calls run(). run() creates each
 * table from its column list when missing, adds columns that older databases lack, rebuilds
 * session_attempts while its queue_item_id is still NOT NULL, shortens long bug ids, adds the
 * indexes and stamps user_version last. Each step first looks at the schema or the data, or uses
 * IF NOT EXISTS, so running the sequence on a current database leaves it as it is. The
 * session_attempts rebuild runs in one transaction, with foreign keys switched off around it.
 */
#include "Store/Migrations.h"

#include "Store/Database.h"
#include "Store/DatabaseError.h"

#include <initializer_list>
#include <string>

namespace ostrel {
namespace {

// Made from the column lines exactly as the stored schema shows them.
std::string createTable(const char* prefix, const char* table,
                        std::initializer_list<const char*> lines) {
    // Example: prefix createIfMissing, table "settings" and the lines "key TEXT PRIMARY KEY" and
    // "value TEXT NOT NULL" give "CREATE TABLE IF NOT EXISTS settings (\n  key TEXT PRIMARY KEY,\n
    // value TEXT NOT NULL\n)".
    std::string sql = std::string(prefix) + table + " (\n";
    bool first = true;
    for (const char* line : lines) {
        // Only lines after the first get the comma and line break, so no comma is left before the
        // closing parenthesis.
        sql += first ? "  " : ",\n  ";
        sql += line;
        first = false;
    }
    return sql + "\n)";
}

// The prefix for every table made at launch, so an existing table keeps its schema and rows
// untouched.
constexpr const char* createIfMissing = "CREATE TABLE IF NOT EXISTS ";

// worktree_root_path is here and also in an addColumnIfMissing call in run(). A new table gets it
// from this list and an older one from ALTER TABLE, so both definitions must stay the same;
// queue_mode, goal_flow and codex_session_id below work the same way.
const std::initializer_list<const char*> appMappingsColumns = {
    "bundle_id TEXT PRIMARY KEY",
    "app_id TEXT",
    "app_name TEXT NOT NULL",
    "repo_path TEXT NOT NULL",
    "worktree_root_path TEXT",
    "base_branch TEXT NOT NULL DEFAULT 'main'",
    "codex_profile TEXT NOT NULL DEFAULT 'default'",
    "created_at TEXT NOT NULL",
    "updated_at TEXT NOT NULL",
};

// ON CONFLICT IGNORE drops a second row for a stored bug_id without an error instead of failing
// the statement, so each bug has at most one queue item.
const std::initializer_list<const char*> queueItemsColumns = {
    "id TEXT PRIMARY KEY",
    "bug_id TEXT NOT NULL",
    "app_id TEXT NOT NULL",
    "app_name TEXT NOT NULL",
    "bundle_id TEXT NOT NULL",
    "title TEXT NOT NULL",
    "bug_url TEXT NOT NULL",
    "queue_position INTEGER NOT NULL",
    "queue_mode TEXT NOT NULL DEFAULT 'auto'",
    "status TEXT NOT NULL",
    "goal_flow TEXT NOT NULL DEFAULT 'fix_bug'",
    "priority INTEGER NOT NULL DEFAULT 0",
    "active_session_id TEXT",
    "codex_session_id TEXT",
    "error_message TEXT",
    "created_at TEXT NOT NULL",
    "added_at TEXT NOT NULL",
    "started_at TEXT",
    "completed_at TEXT",
    "cancelled_at TEXT",
    "UNIQUE(bug_id) ON CONFLICT IGNORE",
};

// queue_item_id is nullable here, and sessionAttemptsNeedRebuild tests exactly that, so a table
// rebuilt from this list is not rebuilt again at the next launch. SQLite treats NULLs as distinct
// in UNIQUE, so attempts without a queue item are not limited by the attempt-number constraint.
const std::initializer_list<const char*> sessionAttemptsColumns = {
    "id TEXT PRIMARY KEY",
    "queue_item_id TEXT REFERENCES queue_items(id) ON DELETE CASCADE",
    "attempt_number INTEGER NOT NULL",
    "bug_id TEXT NOT NULL",
    "repo_path TEXT NOT NULL",
    "agent_workspace_path TEXT",
    "transcript_ansi_path TEXT NOT NULL",
    "transcript_text_path TEXT NOT NULL",
    "goal_text TEXT NOT NULL",
    "completion_marker TEXT NOT NULL",
    "pid INTEGER",
    "state TEXT NOT NULL",
    "exit_code INTEGER",
    "started_at TEXT NOT NULL",
    "last_output_at TEXT",
    "ended_at TEXT",
    "completion_comment_id TEXT",
    "completion_comment_created_at TEXT",
    "codex_session_id TEXT",
    "failure_reason TEXT",
    "goal_sent INTEGER",
    "UNIQUE(queue_item_id, attempt_number)",
};

// ON DELETE CASCADE removes an item's events along with the item, but only while the connection
// has foreign keys on.
const std::initializer_list<const char*> queueEventsColumns = {
    "id TEXT PRIMARY KEY",
    "queue_item_id TEXT NOT NULL REFERENCES queue_items(id) ON DELETE CASCADE",
    "session_id TEXT",
    "kind TEXT NOT NULL",
    "message TEXT NOT NULL",
    "metadata_json TEXT",
    "created_at TEXT NOT NULL",
};

const std::initializer_list<const char*> settingsColumns = {
    "key TEXT PRIMARY KEY",
    "value TEXT NOT NULL",
    "updated_at TEXT NOT NULL",
};

// Names the same columns on both sides of each INSERT ... SELECT, so the copy matches columns by
// name, not by their order in either table. A column not listed here gets its default in the new
// table.
constexpr const char* attemptColumnList =
    "id, queue_item_id, attempt_number, bug_id, repo_path, agent_workspace_path, "
    "transcript_ansi_path, transcript_text_path, goal_text, completion_marker, pid, state, "
    "exit_code, started_at, last_output_at, ended_at, completion_comment_id, "
    "completion_comment_created_at, codex_session_id, failure_reason";

// The name that session_attempts is renamed to during a rebuild; finding this table at launch is
// taken as leftover rows to bring back.
constexpr const char* legacyAttemptsTable = "session_attempts_legacy_notnull";

// Long bug ids (36-character UUID texts) become their 8-character short form.
constexpr const char* longBugIDCondition = "WHERE length(bug_id) = 36\n"
                                           "AND substr(bug_id, 9, 1) = '-'";

} // namespace

Migrations::Migrations(std::shared_ptr<Database> database) : database_(std::move(database)) {}

std::shared_ptr<Database> Migrations::openStore(const std::string& path,
                                                std::chrono::milliseconds busyTimeout) {
    // The version check is handed to the Database for its opening, and run() repeats it, so a
    // Migrations built on any other Database refuses a newer schema as well.
    auto database = std::make_shared<Database>(path, refuseNewerSchema, busyTimeout);
    Migrations(database).run();
    return database;
}

void Migrations::refuseNewerSchema(Database& database) {
    // Example: user_version 9 with schemaVersion 8 throws openFailed. A value of 0, as on a new
    // file, or any value up to 8 passes, and run() then brings the schema to 8. An empty result or
    // a non-integer value skips the check.
    const auto version = database.query("PRAGMA user_version");
    if (!version.empty()) {
        const auto* number = version.front().at("user_version").integerValue();
        if (number && *number > schemaVersion) {
            throw DatabaseError::openFailed(
                "The database has schema version " + std::to_string(*number) +
                ", which is newer than this version of BravikOstrel understands (" +
                std::to_string(schemaVersion) + "). It was left unchanged.");
        }
    }
}

void Migrations::run() {
    auto& db = *database_;
    refuseNewerSchema(db);

    // Each table is created before the addColumnIfMissing calls on it. On a new file those calls
    // find the column already there; on an older file they add what it lacks.
    db.execute(createTable(createIfMissing, "app_mappings", appMappingsColumns));
    addColumnIfMissing("app_mappings", "worktree_root_path", "worktree_root_path TEXT");
    db.execute(createTable(createIfMissing, "queue_items", queueItemsColumns));
    addColumnIfMissing("queue_items", "queue_mode", "queue_mode TEXT NOT NULL DEFAULT 'auto'");
    db.execute("CREATE INDEX IF NOT EXISTS queue_items_status_idx ON queue_items(status)");
    db.execute(
        "CREATE INDEX IF NOT EXISTS queue_items_position_idx ON queue_items(queue_position)");
    db.execute("CREATE INDEX IF NOT EXISTS queue_items_mode_position_idx ON "
               "queue_items(queue_mode, queue_position)");
    db.execute(createTable(createIfMissing, "session_attempts", sessionAttemptsColumns));
    addColumnIfMissing("queue_items", "codex_session_id", "codex_session_id TEXT");
    addColumnIfMissing("queue_items", "goal_flow", "goal_flow TEXT NOT NULL DEFAULT 'fix_bug'");
    addColumnIfMissing("session_attempts", "codex_session_id", "codex_session_id TEXT");
    // Version 8. Attempts stored before it read NULL: their conversations had their goal.
    addColumnIfMissing("session_attempts", "goal_sent", "goal_sent INTEGER");
    // The rebuild comes before the session_attempts indexes are created. The rename takes the
    // table's indexes along and the drop deletes them, so indexes made before this point would be
    // gone.
    rebuildSessionAttemptsIfNeeded();
    // bug_url is rewritten before bug_id because replace() needs the long id to find it in the
    // link, and once bug_id is 8 characters the condition no longer matches. Example: an id of 36
    // characters with '-' at position 9, starting "1A2B3C4D-", becomes "1a2b3c4d" in the link.
    db.execute(
        std::string("UPDATE queue_items\n"
                    "SET bug_url = replace(bug_url, bug_id, lower(substr(bug_id, 1, 8)))\n") +
        longBugIDCondition);
    db.execute(std::string("UPDATE queue_items\n"
                           "SET bug_id = lower(substr(bug_id, 1, 8))\n") +
               longBugIDCondition);
    // Attempts hold their own copy of the bug id text, so they are shortened separately, by the
    // same condition.
    db.execute(std::string("UPDATE session_attempts\n"
                           "SET bug_id = lower(substr(bug_id, 1, 8))\n") +
               longBugIDCondition);
    db.execute("CREATE INDEX IF NOT EXISTS session_attempts_queue_item_idx ON "
               "session_attempts(queue_item_id)");
    db.execute("CREATE INDEX IF NOT EXISTS session_attempts_state_idx ON session_attempts(state)");
    db.execute("CREATE INDEX IF NOT EXISTS queue_items_codex_session_idx ON "
               "queue_items(codex_session_id)");
    db.execute("CREATE INDEX IF NOT EXISTS session_attempts_codex_session_idx ON "
               "session_attempts(codex_session_id)");
    db.execute(createTable(createIfMissing, "queue_events", queueEventsColumns));
    db.execute("CREATE INDEX IF NOT EXISTS queue_events_item_idx ON "
               "queue_events(queue_item_id, created_at)");
    db.execute(createTable(createIfMissing, "settings", settingsColumns));
    // Reached only after every step above succeeded. A failing step throws before this line, so
    // the next launch runs the whole sequence again.
    db.execute("PRAGMA user_version = " + std::to_string(schemaVersion));
}

void Migrations::addColumnIfMissing(const char* table, const char* column, const char* definition) {
    for (const auto& row : database_->query(std::string("PRAGMA table_info(") + table + ")")) {
        const auto found = row.find("name");
        if (found != row.end() && found->second == SQLValue::text(column)) {
            return;
        }
    }
    database_->execute(std::string("ALTER TABLE ") + table + " ADD COLUMN " + definition);
}

// The name is bound as a parameter and compared exactly with the table entries of sqlite_master.
bool Migrations::tableExists(const char* table) {
    return !database_
                ->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                        {SQLValue::text(table)})
                .empty();
}

bool Migrations::sessionAttemptsNeedRebuild() {
    // True while queue_item_id still has its notnull flag set to 1, which is the schema from
    // before attempts could exist without a queue item. A table made from sessionAttemptsColumns
    // gives false.
    for (const auto& row : database_->query("PRAGMA table_info(session_attempts)")) {
        const auto name = row.find("name");
        const auto notNull = row.find("notnull");
        if (name != row.end() && notNull != row.end() &&
            name->second == SQLValue::text("queue_item_id") &&
            notNull->second == SQLValue::integer(1)) {
            return true;
        }
    }
    return false;
}

// Older databases required a queue item for every attempt. The table is rebuilt with the
// column nullable in one transaction, so a stop half way loses nothing; rows that an
// interrupted rebuild of an earlier version left in the legacy table are brought back.
// Foreign keys are off around it (the pragma does nothing inside a transaction) so that the
// rename and the copy keep attempts whatever their references.
void Migrations::rebuildSessionAttemptsIfNeeded() {
    const bool needsRebuild = sessionAttemptsNeedRebuild();
    const bool hasLeftover = tableExists(legacyAttemptsTable);
    if (!needsRebuild && !hasLeftover) {
        return;
    }
    database_->execute("PRAGMA foreign_keys = OFF");
    try {
        database_->transaction([&] {
            if (hasLeftover) {
                restoreLeftoverAttempts();
            }
            if (needsRebuild) {
                rebuildSessionAttempts();
            }
        });
    } catch (...) {
        // Foreign keys are switched back on before the failure propagates, so the connection is
        // not left without them.
        try {
            database_->execute("PRAGMA foreign_keys = ON");
        } catch (const DatabaseError&) {
            // The failure of the rebuild is the one worth reporting.
        }
        throw;
    }
    database_->execute("PRAGMA foreign_keys = ON");
}

void Migrations::restoreLeftoverAttempts() {
    auto& db = *database_;
    // A legacy table saved before codex_session_id existed lacks that column, but
    // attemptColumnList names it, so the SELECT below would fail without it.
    addColumnIfMissing(legacyAttemptsTable, "codex_session_id", "codex_session_id TEXT");
    // OR IGNORE skips any row whose id, or whose (queue_item_id, attempt_number) pair, is already
    // taken in session_attempts.
    db.execute(std::string("INSERT OR IGNORE INTO session_attempts (") + attemptColumnList +
               ") SELECT " + attemptColumnList + " FROM " + legacyAttemptsTable);
    // Deletes the rows whose id is now in session_attempts, whether they were copied just now or
    // were already there. Example: a legacy row with a new id but the same item and attempt number
    // as a stored attempt is skipped above and is not deleted here.
    db.execute(std::string("DELETE FROM ") + legacyAttemptsTable +
               " WHERE id IN (SELECT id FROM session_attempts)");
    // Rows that clash with attempts stored since then stay where they are rather than vanish.
    const auto left =
        db.query(std::string("SELECT count(*) AS left_over FROM ") + legacyAttemptsTable);
    // The table is dropped only when it is empty. A table kept with clashing rows makes
    // rebuildSessionAttempts refuse within the same transaction.
    if (left.front().at("left_over") == SQLValue::integer(0)) {
        db.execute(std::string("DROP TABLE ") + legacyAttemptsTable);
    }
}

void Migrations::rebuildSessionAttempts() {
    auto& db = *database_;
    // The rename below needs this name to be free; it is still taken only when
    // restoreLeftoverAttempts kept clashing rows.
    if (tableExists(legacyAttemptsTable)) {
        throw DatabaseError::stepFailed(
            std::string("Cannot rebuild session_attempts: ") + legacyAttemptsTable +
            " still holds attempts that clash with stored ones. Nothing was changed.");
    }
    db.execute(std::string("ALTER TABLE session_attempts RENAME TO ") + legacyAttemptsTable);
    // Plain CREATE TABLE: the rename has just freed the name, so a table already holding it fails
    // the step instead of being kept.
    db.execute(createTable("CREATE TABLE ", "session_attempts", sessionAttemptsColumns));
    // Plain INSERT: a row that breaks a constraint of the new table fails the rebuild instead of
    // being dropped.
    db.execute(std::string("INSERT INTO session_attempts (") + attemptColumnList + ") SELECT " +
               attemptColumnList + " FROM " + legacyAttemptsTable);
    db.execute(std::string("DROP TABLE ") + legacyAttemptsTable);
}

} // namespace ostrel
