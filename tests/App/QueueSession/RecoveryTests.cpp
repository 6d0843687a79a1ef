/*
 * Tests the launch-time recovery of queue items that the application's last stop left in the
 * middle of a session. RecoveryTest queues one bug per case and sets up each item's state through
 * the queue manager and the attempt repository. It then drops the model and launches a new one on
 * the same store, and the new model's bootstrap runs the recovery. The table test checks each
 * item's settled status, its attempt state and reason, the investigate marks sent, and that a
 * second launch changes nothing. Other tests cover a backend failure for one item, an unreadable
 * attempt row, and a store held by another connection through the launch.
 */
#include "App/QueueSession/QueueSessionTest.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// How the last stop of the application left one queue item, and how the next launch must
// settle it.
struct Interrupted {
    std::string name;
    std::string bugStatus;  // on the backend when queued: "in_review" gives a review follow-up
    QueueItemStatus status; // as the stop left it
    // When false, the item is marked as starting or running with an attempt id that has no stored
    // row.
    bool hasAttempt = true;
    // nullopt leaves the attempt running; otherwise it is marked exited with this code.
    std::optional<std::int32_t> exitCode = std::nullopt;
    // Gives the attempt a random agent session id, which a resumable settle carries over to the
    // item.
    bool agentSessionKnown = false;
    // The agent's completion comment on the backend, with this status.
    std::optional<std::string> comment = std::nullopt;
    bool completionStored = false; // the attempt holds the comment already
    // Leaves the bug out of the second seeding, so the backend no longer has it when the relaunch
    // asks.
    bool deletedOnBackend = false;
    // Settled:
    QueueItemStatus settled = QueueItemStatus::failed;
    // The expected attempt state; it is read only when the case has an attempt.
    std::optional<SessionAttemptState> attempt = std::nullopt;
    std::optional<std::string> reason = std::nullopt; // of the attempt
    // Whether the relaunch must send a PATCH of the bug to investigate.
    bool movedToInvestigate = false;
};

// Gives a distinct id per index, e.g. index 3 gives 1a000003-0000-4000-8000-000000000003. Ids keep
// this shape only for indices 0 to 9, and the table has ten cases.
std::string bugIDOf(std::size_t index) {
    return "1a00000" + std::to_string(index) + "-0000-4000-8000-00000000000" +
           std::to_string(index);
}

class RecoveryTest : public QueueSessionTest {
protected:
    // Queues one bug per case, gives each item the state the stop left it in, and launches
    // again on the same store (after `beforeLaunch`).
    AppModel& relaunchedAfter(const std::vector<Interrupted>& cases,
                              const std::function<void()>& beforeLaunch = {}) {
        std::vector<nlohmann::json> bugs;
        std::vector<std::string> queued;
        for (std::size_t index = 0; index < cases.size(); ++index) {
            bugs.push_back(bug(bugIDOf(index), cases[index].bugStatus));
            queued.push_back(bugIDOf(index));
        }
        AppModel& before = signedInWithQueue(bugs, queued);
        // The backend is seeded again without the deleted bugs only after queueing, so every bug
        // existed when it was queued.
        std::vector<nlohmann::json> kept;
        for (std::size_t index = 0; index < cases.size(); ++index) {
            if (!cases[index].deletedOnBackend) {
                kept.push_back(bugs[index]);
            }
        }
        harness.seedBugs(kept);
        for (std::size_t index = 0; index < cases.size(); ++index) {
            interrupt(before, bugIDOf(index), cases[index]);
        }
        // Drops the first model before the relaunch, and clears the log so writes() shows only the
        // relaunch's requests.
        model.reset();
        harness.backend.clearRequests();
        if (beforeLaunch) {
            // Runs while no model is alive, so it can change the store or script the backend that
            // the relaunch will meet.
            beforeLaunch();
        }
        return launchAgain();
    }

    // Stored credentials let the new model sign in on its own, and bootstrap runs to its end
    // before the model is returned.
    AppModel& launchAgain() {
        model.reset();
        harness.storeCredentials();
        AppModel& launched = makeModel();
        runTask(launched, [&] { return launched.bootstrap(); });
        return launched;
    }

    void interrupt(AppModel& before, const std::string& bugID, const Interrupted& c) {
        const Uuid itemID = item(before, bugID).id;
        QueueManager& queue = *before.queueManager();
        // The record is always built, but it is stored only when hasAttempt is set, so the item
        // can name an attempt that has no row.
        SessionAttemptRecord record =
            AppHarness::attempt(BugID::normalized(bugID), std::nullopt, harness.now);
        record.queueItemID = itemID;
        record.repoPath = repo().string();
        if (c.agentSessionKnown) {
            record.codexSessionID = Uuid::random();
        }
        // Every item goes through starting, and every status other than startingCodex then goes on
        // to running.
        queue.markStarting(itemID, record.id);
        if (c.status != QueueItemStatus::startingCodex) {
            queue.markRunning(itemID, record.id);
        }
        if (!c.hasAttempt) {
            return;
        }
        SessionAttemptRepository attempts(before.database());
        attempts.insert(record);
        // The attempt runs as process 4321; an exit code marks it exited one minute after the
        // harness clock.
        attempts.markRunning(record.id, 4321);
        if (c.exitCode) {
            attempts.markExited(record.id, *c.exitCode, harness.now + 1min);
        }
        if (c.comment) {
            // Posts the comment with the metadata a real completion carries, using the attempt id
            // as the session id.
            const auto posted = harness.backend.addComment(
                BugID::normalized(bugID), completionComment(itemID, record.id, *c.comment));
            const Uuid commentID = *Uuid::parse(posted.at("id").get<std::string>());
            // completionStored records that comment's id on the attempt and marks the attempt
            // completed.
            if (c.completionStored) {
                attempts.markCompleted(record.id, commentID, harness.now + 30s, harness.now + 1min);
            }
            // Only a codexCompleted case records the comment on the item, so every other case
            // leaves the comment for the relaunch to find.
            if (c.status == QueueItemStatus::codexCompleted) {
                queue.markCodexCompleted(itemID, commentID);
            }
        }
    }
};

} // namespace

TEST_F(RecoveryTest, EachInterruptedItemIsSettledByWhatTheStoreAndTheBackendKnow) {
    using S = QueueItemStatus;
    using A = SessionAttemptState;
    // Exit codes 130 and 143 settle as cancelled with the attempt exited. Exit 128 with a known
    // session requeues the item as resumable, while exit 128 or 0 with no session fails it as
    // interrupted.
    const std::vector<Interrupted> cases = {
        {.name = "no attempt",
         .bugStatus = "open",
         .status = S::running,
         .hasAttempt = false,
         .settled = S::failed},
        {.name = "completion stored, item past it",
         .bugStatus = "open",
         .status = S::codexCompleted,
         .comment = "in_review",
         .completionStored = true,
         .settled = S::completed,
         .attempt = A::completed},
        // Cut off between the attempt's mark and the item's: the comment decides.
        {.name = "completion stored, item still running",
         .bugStatus = "open",
         .status = S::running,
         .comment = "investigate",
         .completionStored = true,
         .settled = S::awaitingUserInput,
         .attempt = A::completed,
         .movedToInvestigate = true},
        {.name = "comment found",
         .bugStatus = "open",
         .status = S::running,
         .exitCode = 0,
         .comment = "in_review",
         .settled = S::completed,
         .attempt = A::completed},
        {.name = "question of a review follow-up",
         .bugStatus = "in_review",
         .status = S::startingCodex,
         .comment = "investigate",
         .settled = S::awaitingUserInput,
         .attempt = A::completed,
         .movedToInvestigate = true},
        {.name = "interrupted fix",
         .bugStatus = "open",
         .status = S::running,
         .exitCode = 130,
         .settled = S::cancelled,
         .attempt = A::exited,
         .movedToInvestigate = true},
        {.name = "terminated review follow-up",
         .bugStatus = "in_review",
         .status = S::running,
         .exitCode = 143,
         .settled = S::cancelled,
         .attempt = A::exited},
        // 128 is no signal: the agent's own status.
        {.name = "exit 128, session known",
         .bugStatus = "open",
         .status = S::running,
         .exitCode = 128,
         .agentSessionKnown = true,
         .settled = S::queued,
         .attempt = A::failed,
         .reason = "interrupted; resumable"},
        {.name = "no session to resume",
         .bugStatus = "open",
         .status = S::running,
         .exitCode = 0,
         .settled = S::failed,
         .attempt = A::failed,
         .reason = "interrupted"},
        // Deleted on the backend: no comment to find, and the launch goes on.
        {.name = "bug deleted",
         .bugStatus = "open",
         .status = S::running,
         .deletedOnBackend = true,
         .settled = S::failed,
         .attempt = A::failed,
         .reason = "interrupted"},
    };
    AppModel& launched = relaunchedAfter(cases);

    EXPECT_FALSE(launched.credentialsRequired());
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    std::vector<std::string> investigated;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Interrupted& c = cases[index];
        SCOPED_TRACE(c.name);
        const BugQueueItem settled = item(launched, bugIDOf(index));
        EXPECT_EQ(settled.status, c.settled);
        if (c.settled == S::failed) {
            EXPECT_EQ(settled.errorMessage, "interrupted");
        }
        const auto attempt = latestAttempt(launched, settled.id);
        // An attempt exists after the relaunch exactly when the case made one, so the recovery
        // adds no attempt row.
        ASSERT_EQ(attempt.has_value(), c.hasAttempt);
        if (attempt) {
            EXPECT_EQ(attempt->state, c.attempt);
            EXPECT_EQ(attempt->failureReason, c.reason);
        }
        // A requeued item takes over the attempt's agent session to resume, and its last event is
        // "resumable".
        if (c.settled == S::queued) {
            EXPECT_EQ(settled.codexSessionID, attempt->codexSessionID);
            EXPECT_EQ(eventKinds(launched, settled.id).back(), "resumable");
        }
        if (c.movedToInvestigate) {
            investigated.push_back("PATCH /v1/bugs/" + BugID::normalized(bugIDOf(index)));
        }
    }
    std::vector<std::string> patched;
    for (const std::string& write : writes()) {
        EXPECT_NE(write.find("\"status\":\"investigate\""), std::string::npos) << write;
        // Cuts each write at its second space to keep method and path: "PATCH /v1/bugs/<id> {...}"
        // gives "PATCH /v1/bugs/<id>".
        patched.push_back(write.substr(0, write.find(' ', write.find(' ') + 1)));
    }
    // Marks must come in case order, and only for the cases that expect one.
    EXPECT_EQ(patched, investigated);

    // Settled once: the next launch finds nothing to do.
    const auto rows = storeRows(*launched.database());
    harness.backend.clearRequests();
    AppModel& again = launchAgain();
    EXPECT_EQ(storeRows(*again.database()), rows);
    EXPECT_TRUE(writes().empty());
    // The recovery comes before the refresh: nothing was asked before the refresh's lists.
    const auto lines = requestLines(harness.backend);
    ASSERT_FALSE(lines.empty());
    // The first request must be one of the refresh's lists, the apps or a bugs query.
    EXPECT_TRUE(lines.front() == "GET /v1/apps" || lines.front().starts_with("GET /v1/bugs?"))
        << lines.front();
}

TEST_F(RecoveryTest, ABackendFailureOfOneItemIsShownAndLeavesItForTheNextLaunch) {
    AppModel& launched = relaunchedAfter(
        {
            {.name = "unanswered",
             .bugStatus = "open",
             .status = QueueItemStatus::running,
             .exitCode = 0},
            {.name = "no attempt",
             .bugStatus = "open",
             .status = QueueItemStatus::running,
             .hasAttempt = false},
        },
        [&] {
            // Only the first comments lookup fails. The item it was for stays as the stop left it,
            // and the item with no attempt fails as interrupted without a lookup.
            harness.backend.scriptNext("GET /v1/bugs/{id}/comments", 1, {500, "busy"});
        });

    // The launch went on: signed in, refreshed, the failure shown over the refresh.
    EXPECT_FALSE(launched.credentialsRequired());
    EXPECT_EQ(launched.errorMessage(), "The backend returned HTTP 500: busy");
    EXPECT_EQ(launched.bugs().size(), 2u);
    EXPECT_EQ(item(launched, bugIDOf(0)).status, QueueItemStatus::running);
    EXPECT_EQ(item(launched, bugIDOf(1)).status, QueueItemStatus::failed);

    harness.backend.clearRequests();
    AppModel& again = launchAgain();
    EXPECT_EQ(again.errorMessage(), std::nullopt);
    // With the backend answering again, the item that was left settles as a plain interrupted
    // failure.
    EXPECT_EQ(item(again, bugIDOf(0)).status, QueueItemStatus::failed);
}

TEST_F(RecoveryTest, AnUnreadableAttemptStopsTheLaunchNamingItsColumn) {
    AppModel& launched = relaunchedAfter(
        {{.name = "unreadable",
          .bugStatus = "open",
          .status = QueueItemStatus::running,
          .exitCode = 0}},
        [&] { harness.openStore()->execute("UPDATE session_attempts SET started_at = X'01'"); });

    // The launch stops short of signing in: credentials are asked for again, and the item keeps
    // its running status.
    EXPECT_TRUE(launched.credentialsRequired());
    EXPECT_EQ(launched.errorMessage(), "Missing SQLite column started_at.");
    EXPECT_EQ(item(launched, bugIDOf(0)).status, QueueItemStatus::running);
}

// Another connection holds the store through the launch, longer than the store waits for a
// lock: the recovery is owed, not skipped as if nothing were left. The queue's next start runs
// it first, so that the next item does not start beside the item that the stop cut off.
TEST_F(RecoveryTest, AStartAfterALaunchThatFoundTheStoreHeldSettlesTheCutOffItemFirst) {
    // The store waits only 20 ms for a lock, so the exclusive hold below outlasts that wait.
    harness.timing.storeBusyTimeout = 20ms;
    AppModel& before = signedInWithQueue({firstBugID, secondBugID});
    interrupt(before, firstBugID,
              {.name = "no session to resume",
               .bugStatus = "open",
               .status = QueueItemStatus::running,
               .exitCode = 0});
    model.reset();
    Database holder(FileLocations::databasePath(harness.dataFolder()).string());
    // The exclusive transaction holds the store through the whole relaunch and is rolled back only
    // afterwards.
    holder.execute("BEGIN EXCLUSIVE");
    AppModel& launched = launchAgain();
    holder.execute("ROLLBACK");
    // The launch opened no database, so the recovery could not run at launch.
    ASSERT_EQ(launched.database(), nullptr);

    start(launched);
    // The cut-off item settles first, as an interrupted failure with no session, and only then
    // does the second item start.
    EXPECT_EQ(item(launched, firstBugID).status, QueueItemStatus::failed);
    EXPECT_EQ(item(launched, secondBugID).status, QueueItemStatus::startingCodex);
}
