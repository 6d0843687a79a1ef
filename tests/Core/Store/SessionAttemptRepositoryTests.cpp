/*
 * Tests the session attempt repository against a freshly migrated database. The fixture stores one
 * queue item, and records are built with a long uppercase bug id that reads back as "abcdef12".
 * The tests cover round trips, attempt numbering, lookups by bug id and by agent conversation, and
 * the mark methods that update single columns. They also cover how rows edited by hand in SQL
 * decode, either with a fallback or with an error that names the first column that fails.
 */
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Store/QueueRepository.h"
#include "Store/SessionAttemptRepository.h"
#include "Support/MigratedDatabase.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// Dereferences the parse result without a check, so every caller passes a well-formed ISO 8601
// literal.
TimePoint at(const char* text) {
    return *iso8601::parse(text);
}

class SessionAttemptRepositoryTest : public ::testing::Test {
protected:
    // Declared before the repository because members are built in declaration order, and the
    // repository reads store.database when it is built.
    ostrel::testing::MigratedDatabase store;
    SessionAttemptRepository repository{store.database};
    Uuid itemID = Uuid::random();

    // Inserts the queue item whose id is itemID, so that attempts naming itemID pass the foreign
    // key; an attempt naming any other id fails to insert.
    void SetUp() override {
        BugQueueItem item;
        item.id = itemID;
        item.bugID = "abcdef12";
        item.bugURL = "https://bugs.example.com/v1/bugs/view/abcdef12";
        QueueRepository(store.database).insert(item);
    }

    // Every attempt built here shares the bug id, repo and transcript paths, so tests differ only
    // by queue item, number, start time and conversation.
    SessionAttemptRecord attempt(std::optional<Uuid> queueItemID, std::int64_t number,
                                 const char* startedAt = "2026-03-01T10:00:00.000Z",
                                 std::optional<Uuid> codexSession = std::nullopt) {
        SessionAttemptRecord record;
        record.id = Uuid::random();
        record.queueItemID = queueItemID;
        record.attemptNumber = number;
        record.bugID = "ABCDEF12-0000-4000-8000-000000000000";
        record.repoPath = "/src/shop";
        record.transcriptANSIPath = "/data/a.ansi";
        record.transcriptTextPath = "/data/a.txt";
        record.codexSessionID = codexSession;
        record.startedAt = at(startedAt);
        return record;
    }
};

} // namespace

TEST_F(SessionAttemptRepositoryTest, RecordsRoundTripWithTheShortBugID) {
    auto record = attempt(itemID, 1);
    record.agentWorkspacePath = "/trees/shop-abcdef12";
    record.pid = 4242;
    record.exitCode = -1;
    record.state = SessionAttemptState::exited;
    record.lastOutputAt = at("2026-03-01T10:01:00.000Z");
    record.endedAt = at("2026-03-01T10:03:00.000Z");
    // Every optional field set, each to its own value, so no two columns can be swapped.
    record.codexSessionID = Uuid::random();
    record.completionCommentID = Uuid::random();
    record.completionCommentCreatedAt = at("2026-03-01T10:02:00.000Z");
    // An empty reason must come back empty, not as nullopt.
    record.failureReason = "";
    record.goalSent = false;
    repository.insert(record);
    auto expected = record;
    // Only the bug id changes on the way through: the long uppercase form is read back in its
    // short lowercase form.
    expected.bugID = "abcdef12";
    EXPECT_EQ(repository.latestAttempt(itemID), expected);
    // Times are stored as ISO 8601 text with milliseconds.
    EXPECT_EQ(store.scalar("SELECT started_at FROM session_attempts"), "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(store.scalar("SELECT queue_item_id FROM session_attempts"), itemID.toString());
    // A queue item with no attempts gives nullopt, not an error.
    EXPECT_EQ(repository.latestAttempt(Uuid::random()), std::nullopt);
}

// Numbers come from the highest stored one, not from a count: after 1 and 3 the next is 4.
TEST_F(SessionAttemptRepositoryTest, AttemptNumbers) {
    EXPECT_EQ(repository.nextAttemptNumber(itemID), 1);
    repository.insert(attempt(itemID, 1));
    repository.insert(attempt(itemID, 3));
    EXPECT_EQ(repository.nextAttemptNumber(itemID), 4);
    EXPECT_EQ(repository.latestAttempt(itemID)->attemptNumber, 3);
    // The same number twice for one queue item is rejected.
    EXPECT_THROW(repository.insert(attempt(itemID, 3)), DatabaseError);
    // Inserting an attempt for a queue item that doesn't exist throws.
    EXPECT_THROW(repository.insert(attempt(Uuid::random(), 1)), DatabaseError);

    // Resume numbering counts only attempts with no queue item, so attempts 1 and 3 on itemID
    // leave it at 1.
    EXPECT_EQ(repository.nextResumeAttemptNumber("abcdef12"), 1);
    repository.insert(attempt(std::nullopt, 1));
    repository.insert(attempt(std::nullopt, 1));
    // Two resume attempts both numbered 1 are accepted, giving 2 next; the bug id is matched after
    // trimming and shortening.
    EXPECT_EQ(repository.nextResumeAttemptNumber(" ABCDEF12-0000-4000-8000-000000000000 "), 2);
}

// Both lookups by bug id skip attempts with no conversation, so the last attempt, dated 03-03,
// never wins.
TEST_F(SessionAttemptRepositoryTest, AgentSessionLookUps) {
    const auto first = Uuid::random();
    const auto second = Uuid::random();
    const auto third = Uuid::random();
    EXPECT_EQ(repository.canonicalCodexSessionID("abcdef12"), std::nullopt);
    EXPECT_EQ(repository.latestAttempt(std::string_view("abcdef12")), std::nullopt);
    repository.insert(attempt(itemID, 1, "2026-03-01T10:00:00.000Z", first));
    repository.insert(attempt(std::nullopt, 1, "2026-03-02T10:00:00.000Z", second));
    const auto tieWinner = attempt(std::nullopt, 2, "2026-03-02T10:00:00.000Z", third);
    repository.insert(tieWinner);
    repository.insert(attempt(itemID, 2, "2026-03-03T10:00:00.000Z"));
    // The two attempts on 03-02 start at the same instant, and the higher attempt number breaks
    // the tie.
    EXPECT_EQ(repository.latestAttempt(std::string_view("ABCDEF12"))->id, tieWinner.id);
    // The canonical conversation comes from the earliest attempt, on 03-01, not the latest.
    EXPECT_EQ(repository.canonicalCodexSessionID("abcdef12"), first);
    store.database->execute("UPDATE session_attempts SET codex_session_id = 'junk' WHERE "
                            "codex_session_id = ?",
                            {SQLValue::text(first.toString())});
    // When the earliest value doesn't parse, the result is nullopt, with no fall back to the next
    // attempt's conversation.
    EXPECT_EQ(repository.canonicalCodexSessionID("abcdef12"), std::nullopt);
}

TEST_F(SessionAttemptRepositoryTest, AConversationAwaitsItsGoalUntilAnAttemptThatRanItSentIt) {
    const auto conversation = Uuid::random();
    EXPECT_FALSE(repository.conversationAwaitsGoal(conversation)) << "no attempt holds it";

    // Started with the goal, stopped before it was sent, resumed with it and stopped again.
    auto first = attempt(itemID, 1, "2026-03-01T10:00:00.000Z", conversation);
    first.goalSent = false;
    repository.insert(first);
    auto second = attempt(itemID, 2, "2026-03-01T11:00:00.000Z", conversation);
    second.goalSent = false;
    repository.insert(second);
    EXPECT_TRUE(repository.conversationAwaitsGoal(conversation));
    EXPECT_FALSE(repository.conversationAwaitsGoal(Uuid::random()));

    // Marking either attempt that holds the conversation is enough to stop it waiting.
    repository.markGoalSent(second.id);
    EXPECT_FALSE(repository.conversationAwaitsGoal(conversation));

    // An attempt that had no goal to send (a manual session, or one stored before the mark
    // was kept) leaves its conversation counted as having had its goal.
    const auto manual = Uuid::random();
    auto unsent = attempt(itemID, 3, "2026-03-01T12:00:00.000Z", manual);
    unsent.goalSent = false;
    repository.insert(unsent);
    // A goal that was never sent leaves the conversation waiting.
    EXPECT_TRUE(repository.conversationAwaitsGoal(manual));
    repository.insert(attempt(std::nullopt, 1, "2026-03-01T13:00:00.000Z", manual));
    // Adding an attempt with no queue item to the same conversation counts the goal as had.
    EXPECT_FALSE(repository.conversationAwaitsGoal(manual));
}

TEST_F(SessionAttemptRepositoryTest, MarksSetTheirColumnsAndKeepTheRest) {
    const auto record = attempt(itemID, 1);
    repository.insert(record);
    const auto comment = Uuid::random();
    const auto session = Uuid::random();

    repository.markRunning(record.id, 77);
    repository.setCodexSession(record.id, session);
    repository.markGoalSent(record.id);
    repository.markLastOutput(record.id, at("2026-03-01T10:05:00.000Z"));
    // Completing after failing clears the failure reason and sets the completed state.
    repository.markFailed(record.id, "Idle timeout", at("2026-03-01T10:06:00.000Z"));
    repository.markCompleted(record.id, comment, at("2026-03-01T10:07:00.000Z"),
                             at("2026-03-01T10:08:00.000Z"));
    auto read = *repository.latestAttempt(itemID);
    EXPECT_EQ(read.state, SessionAttemptState::completed);
    EXPECT_EQ(read.pid, 77);
    EXPECT_EQ(read.codexSessionID, session);
    EXPECT_EQ(read.goalSent, true);
    EXPECT_EQ(read.lastOutputAt, at("2026-03-01T10:05:00.000Z"));
    EXPECT_EQ(read.failureReason, std::nullopt);
    EXPECT_EQ(read.completionCommentID, comment);
    EXPECT_EQ(read.completionCommentCreatedAt, at("2026-03-01T10:07:00.000Z"));
    EXPECT_EQ(read.endedAt, at("2026-03-01T10:08:00.000Z"));

    repository.markExited(record.id, -1, at("2026-03-01T10:09:00.000Z"));
    // Failing after completing keeps the completion comment id but sets the new reason.
    repository.markFailed(record.id, "Exited without a completion comment.",
                          at("2026-03-01T10:10:00.000Z"));
    read = *repository.latestAttempt(itemID);
    EXPECT_EQ(read.state, SessionAttemptState::failed);
    EXPECT_EQ(read.exitCode, -1);
    EXPECT_EQ(read.completionCommentID, comment);
    EXPECT_EQ(read.failureReason, "Exited without a completion comment.");

    // Must return without throwing.
    repository.markRunning(Uuid::random(), 1); // an unknown id changes nothing
}

TEST_F(SessionAttemptRepositoryTest, HandEditedRowsReadWithFallbacksOrFailNamingTheColumn) {
    const auto record = attempt(itemID, 1);
    repository.insert(record);
    const auto edit = [&](const std::string& assignment) {
        store.database->execute("UPDATE session_attempts SET " + assignment);
    };
    // Lets queue_item_id take a value that names no queue item.
    store.database->execute("PRAGMA foreign_keys = OFF"); // hand edits ignore references
    // Each of these columns has a fallback: an unknown state reads as created, a bad date as the
    // zero time point, and a bad id or a blob pid as nullopt.
    edit("state = 'done', ended_at = 'no date', queue_item_id = 'junk', pid = x'00'");
    auto read = repository.latestAttempt(std::string_view("abcdef12"));
    EXPECT_EQ(read, std::nullopt) << "no agent session id";
    edit("codex_session_id = '" + Uuid::random().toString() + "'");
    read = repository.latestAttempt(std::string_view("abcdef12"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state, SessionAttemptState::created);
    EXPECT_EQ(read->endedAt, TimePoint{});
    EXPECT_EQ(read->queueItemID, std::nullopt);
    EXPECT_EQ(read->pid, std::nullopt);

    // Each assignment breaks one column that has no fallback and must raise missingColumn with
    // that column's name; the pid values fall outside the 32-bit signed range.
    const struct {
        const char* assignment;
        const char* column;
    } broken[] = {
        {"id = 'x'", "id"},
        {"attempt_number = 'one'", "attempt_number"},
        {"goal_text = x'00'", "goal_text"},
        {"pid = 4294967296", "pid"},
        {"pid = -2147483649", "pid"},
        {"exit_code = 9223372036854775807", "exit_code"},
        {"state = x'00'", "state"},
        {"started_at = x'00'", "started_at"},
    };
    for (const auto& c : broken) {
        // The savepoint undoes each edit before the next, so each case breaks exactly one column.
        store.database->execute("SAVEPOINT edit");
        edit(c.assignment);
        try {
            repository.latestAttempt(std::string_view("abcdef12"));
            ADD_FAILURE() << "decoded " << c.assignment;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error, DatabaseError::missingColumn(c.column)) << c.assignment;
        }
        store.database->execute("ROLLBACK TO edit");
        store.database->execute("RELEASE edit");
    }
    // The 32-bit signed bounds themselves decode.
    edit("pid = 2147483647, exit_code = -2147483648");
    read = repository.latestAttempt(std::string_view("abcdef12"));
    EXPECT_EQ(read->pid, 2147483647);
    EXPECT_EQ(read->exitCode, -2147483648LL);
}

TEST_F(SessionAttemptRepositoryTest, DecoderChecksTheColumnsInFieldOrder) {
    repository.insert(attempt(itemID, 1));
    // The list follows the decoder's field order, each column paired with an edit that stops it
    // decoding.
    store.expectColumnsCheckedInOrder("session_attempts",
                                      {{"id", "id = 'x'"},
                                       {"attempt_number", "attempt_number = 'one'"},
                                       {"bug_id", "bug_id = x'00'"},
                                       {"repo_path", "repo_path = x'00'"},
                                       {"transcript_ansi_path", "transcript_ansi_path = x'00'"},
                                       {"transcript_text_path", "transcript_text_path = x'00'"},
                                       {"goal_text", "goal_text = x'00'"},
                                       {"completion_marker", "completion_marker = x'00'"},
                                       {"pid", "pid = 4294967296"},
                                       {"state", "state = x'00'"},
                                       {"exit_code", "exit_code = 4294967296"},
                                       {"started_at", "started_at = x'00'"}},
                                      [&] { repository.latestAttempt(itemID); });
}
