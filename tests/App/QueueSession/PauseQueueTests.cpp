/*
 * Checks that pausing the queue ends its running session and puts the item back at the front of
 * the queue, selected and resumable. The parameterised test covers an agent session id captured at
 * start and one that only the pause looks up. Two further tests show that a pause does nothing
 * without a startable or running session, such as while a completion is being recorded. They also
 * show that a pause the store refuses still tears the session down and reports the store's error.
 */
#include "App/QueueSession/QueueSessionTest.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

class PauseQueueTest : public QueueSessionTest, public ::testing::WithParamInterface<bool> {};

} // namespace

// With the agent's session id already captured, or looked up by the pause itself.
TEST_P(PauseQueueTest, PutsTheItemFirstAndSelectedSoThatTheNextStartResumesIt) {
    const bool capturedBefore = GetParam();
    if (!capturedBefore) {
        // With one look, the capture at start gives up before the thread exists, so only the pause
        // itself can find it.
        harness.timing.sessionCaptureLooks = 1; // the capture at the start gives up at once
    }
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    const Uuid paused = item(model, secondBugID).id;
    // Selecting the second item makes the start take it ahead of the first.
    model.setSelectedQueueItemID(paused);
    const Uuid thread = Uuid::random();
    if (capturedBefore) {
        harness.writeAgentThread(thread, repo().string(), harness.now);
    }
    const Uuid session = startWatched(model);
    ASSERT_EQ(model.activeSessionQueueItemID(), paused);
    if (capturedBefore) {
        ASSERT_TRUE(eventually([&] { return model.activeCodexSessionID() == thread; }));
    } else {
        ASSERT_TRUE(
            eventually([&] { return !queueTab(model)->codexSessionCaptureTask.isRunning(); }));
        // The thread is written only after the capture stopped, so the id the pause stores must
        // come from its own lookup.
        harness.writeAgentThread(thread, repo().string(), harness.now);
    }
    const auto tab = queueTab(model);
    // The selection is cleared before the pause, so the check below shows that the pause selects
    // the item itself.
    model.setSelectedQueueItemID(std::nullopt);
    // Only requests made by the pause are counted below.
    harness.backend.clearRequests();

    runTask(model, [&] { return model.pauseQueue(); });
    const BugQueueItem queued = item(model, secondBugID);
    EXPECT_EQ(queued.status, QueueItemStatus::queued);
    // The paused item moves to position 0 and pushes the first item to 1.
    EXPECT_EQ(queued.queuePosition, 0);
    EXPECT_EQ(item(model, firstBugID).queuePosition, 1);
    EXPECT_EQ(queued.codexSessionID, thread);
    const auto kinds = eventKinds(model, paused);
    // The pause appends exactly these two events, in this order, as the item's latest.
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()),
              (std::vector<std::string>{"resumable", "queuedNext"}));
    const auto attempt = latestAttempt(model, paused);
    // The pause closes the attempt as failed with this reason, keeping the thread id for the
    // resume.
    EXPECT_EQ(attempt->state, SessionAttemptState::failed);
    EXPECT_EQ(attempt->failureReason, "paused by user");
    EXPECT_EQ(attempt->codexSessionID, thread);
    EXPECT_EQ(model.selectedQueueItemID(), paused);
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
    EXPECT_FALSE(tab->isRunning());
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);
    EXPECT_FALSE(model.completionPollTask());
    EXPECT_FALSE(model.timeoutWatchdogTask());
    // Its bug is shown afresh; no other item starts, and the backend's status stays.
    EXPECT_TRUE(eventually([&] {
        return std::ranges::count(requestLines(harness.backend),
                                  "GET /v1/bugs/" + BugID::normalized(secondBugID)) == 1;
    }));
    // A short wait gives any wrong start or backend write time to show up.
    QTest::qWait(50);
    EXPECT_EQ(attemptCount(model, item(model, firstBugID).id), 0);
    EXPECT_TRUE(writes().empty());

    // The next start takes it up again, resuming its agent session.
    start(model);
    EXPECT_EQ(model.activeSessionQueueItemID(), paused);
    // The resume makes a second attempt on the same item rather than reusing the first.
    EXPECT_EQ(attemptCount(model, paused), 2);
    const auto& command = model.activeTerminalRequest()->launchCommand.back();
    EXPECT_NE(command.find("'resume'"), std::string::npos) << command;
    EXPECT_NE(command.find(thread.toString()), std::string::npos) << command;
    EXPECT_NE(queueTab(model)->headerTranscript().find("[Resuming Codex session " +
                                                       thread.toString() + "]"),
              std::string::npos);
}

// Names the two cases after where the session id came from.
INSTANTIATE_TEST_SUITE_P(AgentSession, PauseQueueTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "CapturedBefore" : "LookedUpByThePause";
});

TEST_F(QueueSessionTest, APauseWithoutARunningQueueSessionDoesNothing) {
    AppModel& model = signedInWithQueue({firstBugID});
    // With no session running, the pause returns with no error.
    runTask(model, [&] { return model.pauseQueue(); });
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // The item is no longer starting or running: its completion is being recorded.
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    // A completion comment on the backend moves the session into recording its completion; the
    // pending input request below marks that point.
    harness.backend.addComment(BugID::normalized(firstBugID),
                               completionComment(queueItem, session, "in_review"));
    ASSERT_TRUE(eventually([&] { return queueTab(model)->pendingInputRequest().has_value(); }));
    // A pause now leaves the session active and lets the item complete.
    runTask(model, [&] { return model.pauseQueue(); });
    EXPECT_EQ(model.activeSessionID(), session);
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);
}

TEST_F(QueueSessionTest, APauseTheStoreRefusesStillEndsTheSession) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);
    ASSERT_TRUE(
        eventually([&] { return item(model, firstBugID).status == QueueItemStatus::running; }));
    // Dropping the table makes the pause's store write fail.
    model.database()->execute("DROP TABLE session_attempts");

    runTask(model, [&] { return model.pauseQueue(); });
    ASSERT_TRUE(model.errorMessage());
    EXPECT_NE(model.errorMessage()->find("session_attempts"), std::string::npos)
        << *model.errorMessage();
    // The item stays running in the store, yet its tab, session and stop marker are all gone.
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::running);
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);
}
