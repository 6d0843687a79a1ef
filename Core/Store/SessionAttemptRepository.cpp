/*
 * Reads and writes attempt rows in the session_attempts table of the shared Database, one SQL
 * statement per method. Writes turn record fields into bindings with the StoredValues converters.
 * Reads decode rows with decodeAttempt, or with a small lambda run through firstRow or
 * presentUuids. Every bug id passes through BugID::normalized both when it is bound and when it is
 * decoded, so queries and records use one form. Each mark method sets one row's state and its
 * companion columns, looked up by id.
 */
#include "Store/SessionAttemptRepository.h"

#include "Backend/BugID.h"
#include "Store/Database.h"
#include "Store/StoredValues.h"

namespace ostrel {
namespace {

using namespace StoredValues;

// Reads every column by name, so it works with the SELECT * queries whatever their column order.
// Any missing required column throws DatabaseError out of the query.
SessionAttemptRecord decodeAttempt(const SQLRowReader& row) {
    SessionAttemptRecord record;
    record.id = requiredUuid(row, "id");
    record.queueItemID = optionalUuid(row, "queue_item_id");
    record.attemptNumber = requiredInteger(row, "attempt_number");
    record.bugID = BugID::normalized(requiredText(row, "bug_id"));
    record.repoPath = requiredText(row, "repo_path");
    record.agentWorkspacePath = optionalText(row, "agent_workspace_path");
    record.transcriptANSIPath = requiredText(row, "transcript_ansi_path");
    record.transcriptTextPath = requiredText(row, "transcript_text_path");
    record.goalText = requiredText(row, "goal_text");
    record.completionMarker = requiredText(row, "completion_marker");
    record.codexSessionID = optionalUuid(row, "codex_session_id");
    record.pid = optionalInt32(row, "pid");
    // State text that parseSessionAttemptState does not know makes the record created instead of
    // failing the row.
    record.state =
        parseSessionAttemptState(requiredText(row, "state")).value_or(SessionAttemptState::created);
    record.exitCode = optionalInt32(row, "exit_code");
    record.startedAt = requiredDate(row, "started_at");
    record.lastOutputAt = optionalDate(row, "last_output_at");
    record.endedAt = optionalDate(row, "ended_at");
    record.completionCommentID = optionalUuid(row, "completion_comment_id");
    record.completionCommentCreatedAt = optionalDate(row, "completion_comment_created_at");
    record.failureReason = optionalText(row, "failure_reason");
    // Any nonzero integer reads as true. NULL stays absent, which conversationAwaitsGoal counts
    // the same as a sent goal.
    if (const auto sent = optionalInt32(row, "goal_sent")) {
        record.goalSent = *sent != 0;
    }
    return record;
}

// Binds the normalized form, so a full bug UUID and its short id match the same stored rows.
SQLValue shortBugID(std::string_view bugID) {
    return toSQL(BugID::normalized(bugID));
}

} // namespace

SessionAttemptRepository::SessionAttemptRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {}

// The column list is not in record order: codex_session_id comes 19th, after
// completion_comment_created_at. Each binding must keep its place beside its column, and there are
// 21 of each.
void SessionAttemptRepository::insert(const SessionAttemptRecord& record) {
    database_->execute(
        "INSERT INTO session_attempts\n"
        "  (id, queue_item_id, attempt_number, bug_id, repo_path, agent_workspace_path,\n"
        "   transcript_ansi_path, transcript_text_path, goal_text, completion_marker,\n"
        "   pid, state, exit_code, started_at, last_output_at, ended_at,\n"
        "   completion_comment_id, completion_comment_created_at, codex_session_id, "
        "failure_reason,\n"
        "   goal_sent)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {toSQL(record.id),
         toSQL(record.queueItemID),
         toSQL(record.attemptNumber),
         shortBugID(record.bugID),
         toSQL(record.repoPath),
         toSQL(record.agentWorkspacePath),
         toSQL(record.transcriptANSIPath),
         toSQL(record.transcriptTextPath),
         toSQL(record.goalText),
         toSQL(record.completionMarker),
         toSQL(record.pid),
         toSQL(rawValue(record.state)),
         toSQL(record.exitCode),
         toSQL(record.startedAt),
         toSQL(record.lastOutputAt),
         toSQL(record.endedAt),
         toSQL(record.completionCommentID),
         toSQL(record.completionCommentCreatedAt),
         toSQL(record.codexSessionID),
         toSQL(record.failureReason),
         record.goalSent ? toSQL(std::int64_t{*record.goalSent}) : SQLValue::null()});
}

// The aggregate in each caller's SQL always gives one row, and COALESCE turns the MAX of no rows
// into 0, so the result is 1 when nothing matches. For example, stored numbers 1, 2 and 4 give 5.
// value_or(1) covers a query that yields no row.
std::int64_t SessionAttemptRepository::nextNumber(const std::string& sql, const SQLValue& binding) {
    return firstRow(
               *database_, sql, {binding},
               [](const SQLRowReader& row) { return requiredInteger(row, "next_attempt_number"); })
        .value_or(1);
}

std::int64_t SessionAttemptRepository::nextAttemptNumber(const Uuid& queueItemID) {
    return nextNumber("SELECT COALESCE(MAX(attempt_number), 0) + 1 AS next_attempt_number FROM "
                      "session_attempts WHERE queue_item_id = ?",
                      toSQL(queueItemID));
}

std::optional<SessionAttemptRecord>
SessionAttemptRepository::latestAttempt(const Uuid& queueItemID) {
    // Latest means highest attempt number, not latest start time.
    return firstRow(*database_,
                    "SELECT * FROM session_attempts\n"
                    " WHERE queue_item_id = ?\n"
                    " ORDER BY attempt_number DESC\n"
                    " LIMIT 1",
                    {toSQL(queueItemID)}, decodeAttempt);
}

// Attempts tied to a queue item are left out, so a bug's resume numbers run on their own. A bug
// queued twice and resumed once gets 2 next.
std::int64_t SessionAttemptRepository::nextResumeAttemptNumber(std::string_view bugID) {
    return nextNumber("SELECT COALESCE(MAX(attempt_number), 0) + 1 AS next_attempt_number\n"
                      "  FROM session_attempts\n"
                      " WHERE queue_item_id IS NULL\n"
                      "   AND bug_id = ?",
                      shortBugID(bugID));
}

std::optional<SessionAttemptRecord>
SessionAttemptRepository::latestAttempt(std::string_view bugID) {
    // Only attempts with an agent session can be picked. When two started at the same time, the
    // higher attempt number wins.
    return firstRow(*database_,
                    "SELECT * FROM session_attempts\n"
                    " WHERE bug_id = ?\n"
                    "   AND codex_session_id IS NOT NULL\n"
                    " ORDER BY started_at DESC, attempt_number DESC\n"
                    " LIMIT 1",
                    {shortBugID(bugID)}, decodeAttempt);
}

// The lambda gives optional<Uuid> and firstRow wraps it again, so value_or(nullopt) flattens the
// two. A stored id that does not parse as a UUID gives nothing, even though the row exists.
std::optional<Uuid> SessionAttemptRepository::canonicalCodexSessionID(std::string_view bugID) {
    return firstRow(*database_,
                    "SELECT codex_session_id FROM session_attempts\n"
                    " WHERE bug_id = ?\n"
                    "   AND codex_session_id IS NOT NULL\n"
                    " ORDER BY started_at ASC, attempt_number ASC\n"
                    " LIMIT 1",
                    {shortBugID(bugID)},
                    [](const SQLRowReader& row) { return optionalUuid(row, "codex_session_id"); })
        .value_or(std::nullopt);
}

// There is no DISTINCT, so an id appears once for each attempt of another bug that holds it.
std::vector<Uuid> SessionAttemptRepository::codexSessionIDsOfOtherBugs(std::string_view bugID) {
    return presentUuids(*database_,
                        "SELECT codex_session_id FROM session_attempts\n"
                        " WHERE bug_id <> ?\n"
                        "   AND codex_session_id IS NOT NULL",
                        {shortBugID(bugID)}, "codex_session_id");
}

// An aggregate always gives one row, and coalesce turns the sum over no rows into 0. So holders
// tells an unknown conversation apart from one that waits. For example, two holders with goal_sent
// 0 and 0 give 2 and 0, which is true. One holder with NULL makes received 1, which is false.
bool SessionAttemptRepository::conversationAwaitsGoal(const Uuid& codexSessionID) {
    // "goal_sent IS NOT 0" holds for a sent goal and for an attempt that had none to send.
    return firstRow(*database_,
                    "SELECT count(*) AS holders,\n"
                    "       coalesce(sum(goal_sent IS NOT 0), 0) AS received\n"
                    "  FROM session_attempts\n"
                    " WHERE codex_session_id = ?",
                    {toSQL(codexSessionID)},
                    [](const SQLRowReader& row) {
                        return requiredInteger(row, "holders") > 0 &&
                               requiredInteger(row, "received") == 0;
                    })
        .value_or(false);
}

// The literal matches rawValue(running), and the pid is widened to int64 for binding.
void SessionAttemptRepository::markRunning(const Uuid& id, std::int32_t pid) {
    database_->execute("UPDATE session_attempts SET state = 'running', pid = ? WHERE id = ?",
                       {toSQL(std::int64_t{pid}), toSQL(id)});
}

void SessionAttemptRepository::setCodexSession(const Uuid& id, const Uuid& codexSessionID) {
    database_->execute("UPDATE session_attempts SET codex_session_id = ? WHERE id = ?",
                       {toSQL(codexSessionID), toSQL(id)});
}

// After this, conversationAwaitsGoal is false for every conversation this attempt holds.
void SessionAttemptRepository::markGoalSent(const Uuid& id) {
    database_->execute("UPDATE session_attempts SET goal_sent = 1 WHERE id = ?", {toSQL(id)});
}

void SessionAttemptRepository::markLastOutput(const Uuid& id, TimePoint at) {
    database_->execute("UPDATE session_attempts SET last_output_at = ? WHERE id = ?",
                       {toSQL(at), toSQL(id)});
}

// Leaves failure_reason and the completion columns as they were.
void SessionAttemptRepository::markExited(const Uuid& id, std::int32_t exitCode,
                                          TimePoint endedAt) {
    database_->execute(
        "UPDATE session_attempts SET state = 'exited', exit_code = ?, ended_at = ? WHERE id = ?",
        {toSQL(std::int64_t{exitCode}), toSQL(endedAt), toSQL(id)});
}

// Clears any failure_reason that an earlier markFailed left on the row.
void SessionAttemptRepository::markCompleted(const Uuid& id, const Uuid& commentID,
                                             TimePoint commentCreatedAt, TimePoint endedAt) {
    database_->execute("UPDATE session_attempts\n"
                       "   SET state = 'completed',\n"
                       "       completion_comment_id = ?,\n"
                       "       completion_comment_created_at = ?,\n"
                       "       ended_at = ?,\n"
                       "       failure_reason = NULL\n"
                       " WHERE id = ?",
                       {toSQL(commentID), toSQL(commentCreatedAt), toSQL(endedAt), toSQL(id)});
}

void SessionAttemptRepository::markFailed(const Uuid& id, const std::string& reason,
                                          TimePoint endedAt) {
    database_->execute(
        "UPDATE session_attempts SET state = 'failed', failure_reason = ?, ended_at = ? WHERE "
        "id = ?",
        {toSQL(reason), toSQL(endedAt), toSQL(id)});
}

} // namespace ostrel
