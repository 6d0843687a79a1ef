/*
 * Checks how user interrupts, tab closes and runner failures end terminal sessions. A queue
 * session interrupted through handleUserInterrupt or closeTerminalTab is cancelled in the model at
 * once. Its attempt is then failed in the store and, for an open bug, the bug is moved to
 * INVESTIGATE, and the queue does not go on. A resume tab ends its attempt with a reason telling
 * how it ended. A runner failure of the active queue session fails its item and starts the next
 * one. The last test uses a real runner and test agent to see that a failed resume tab's process
 * is terminated.
 */
#include "App/QueueSession/QueueSessionTest.h"
#include "Support/TestAgent.h"

#include <csignal>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A resume tab of the third bug with an attempt in the store.
std::shared_ptr<TerminalTab> resumeTabWithAttempt(AppModel& model, bool withAttempt = true) {
    // Adds a resume tab of the third bug; with withAttempt it also stores a new attempt and links
    // the tab to it through attemptID.
    const auto tab =
        model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, thirdBugID));
    if (withAttempt) {
        // Each later than the one before: the newest is the bug's latest.
        static int started = 0;
        const SessionAttemptRecord record = AppHarness::attempt(
            thirdBugID, Uuid::random(), TimePoint(std::chrono::seconds(++started)));
        SessionAttemptRepository(model.database()).insert(record);
        tab->attemptID = record.id;
    }
    return tab;
}

std::optional<SessionAttemptRecord> resumeAttempt(const AppModel& model) {
    // The third bug's newest attempt, which is the one stored by the last resumeTabWithAttempt
    // call that made one.
    return SessionAttemptRepository(model.database()).latestAttempt(thirdBugID);
}

// The parameter is true when the first bug is in review, the ReviewFollowUp flow, and false when
// it is open, the FixBug flow.
class UserInterruptTest : public QueueSessionTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(UserInterruptTest, CancelsTheQueueSessionsItemAtOnceThenInTheStoreWithoutAdvancing) {
    const bool review = GetParam();
    AppModel& model =
        signedInWithQueue({bug(firstBugID, review ? "in_review" : "open"), bug(secondBugID)},
                          {firstBugID, secondBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    const auto tab = queueTab(model);
    // Cleared so that writes() below holds only the requests made after the interrupt.
    harness.backend.clearRequests();

    // Stamped 2 s after the harness time, so that cancelledAt and endedAt can be told apart from
    // now.
    model.handleUserInterrupt(session, harness.now + 2s);
    // At once: the item shows cancelled, first in nothing, and its bug leaves the inbox (the
    // inbox holds the full id, the queue the short one); the session is let go of.
    const auto shown = std::ranges::find(model.queueItems(), queueItem, &BugQueueItem::id);
    EXPECT_EQ(shown->status, QueueItemStatus::cancelled);
    EXPECT_EQ(shown->cancelledAt, harness.now + 2s);
    EXPECT_EQ(std::ranges::find(model.queueItems(), item(model, secondBugID).id, &BugQueueItem::id)
                  ->queuePosition,
              0);
    EXPECT_EQ(std::ranges::count(model.bugs(), firstBugID, &BKBugSummaryDTO::id), 0);
    EXPECT_TRUE(tab->manualStopRequested);
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    EXPECT_FALSE(model.isSessionRunning());
    // Both tasks test false: the model no longer holds a poll or a watchdog.
    EXPECT_FALSE(model.completionPollTask());
    EXPECT_FALSE(model.timeoutWatchdogTask());
    // The session stays named as stopped by the user even after the model has let go of it.
    EXPECT_EQ(model.manualQueueStopSessionID(), session);

    // The stored side follows in the background: the attempt fails, the item stays cancelled and
    // the newest event is "cancelled".
    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, queueItem)->state == SessionAttemptState::failed &&
               item(model, firstBugID).status == QueueItemStatus::cancelled &&
               eventKinds(model, queueItem).back() == "cancelled";
    }));
    EXPECT_EQ(latestAttempt(model, queueItem)->failureReason, "interrupted by user");
    EXPECT_EQ(latestAttempt(model, queueItem)->endedAt, harness.now + 2s);
    const std::string investigate =
        "PATCH /v1/bugs/" + BugID::normalized(firstBugID) + R"( {"status":"investigate"})";
    // Only an open bug is moved to INVESTIGATE; a bug in review gets no PATCH.
    if (!review) {
        EXPECT_TRUE(eventually([&] { return std::ranges::count(writes(), investigate) == 1; }));
    }
    // A short real wait gives any second PATCH time to arrive, so the count checks for exactly
    // one, or none in review.
    QTest::qWait(100);
    EXPECT_EQ(std::ranges::count(writes(), investigate), review ? 0 : 1);
    // The second item, though now first, gets no attempt: an interrupt does not advance the queue.
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Flows, UserInterruptTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReviewFollowUp" : "FixBug"; });

TEST_F(QueueSessionTest, AnInterruptWithoutABackendClientIsStillStored) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    // An empty token leaves the model without a backend client.
    model.setToken("");

    model.handleUserInterrupt(session, harness.now);
    ASSERT_TRUE(eventually(
        [&] { return latestAttempt(model, queueItem)->state == SessionAttemptState::failed; }));
    ASSERT_TRUE(
        eventually([&] { return item(model, firstBugID).status == QueueItemStatus::cancelled; }));
    // The local cancel is stored anyway; only the backend move is reported as not done.
    EXPECT_EQ(model.errorMessage(), "Cancelled locally, but could not move the bug to "
                                    "INVESTIGATE because the backend client is unavailable.");
}

TEST_F(QueueSessionTest, AnInterruptOfAnotherOrAnAnsweredSessionStopsEarly) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;

    // A queue tab that is not the active session's: marked, nothing else.
    const auto stale =
        model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::queue, thirdBugID));
    // An interrupt of a queue tab that is not the active session's only sets its
    // manualStopRequested flag.
    model.handleUserInterrupt(stale->sessionID(), harness.now);
    EXPECT_TRUE(stale->manualStopRequested);
    EXPECT_TRUE(model.terminalTabs().tabForSessionID(stale->sessionID()));
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);
    EXPECT_EQ(model.activeSessionID(), session);

    // The completion is recorded and the agent asked to exit: the interrupt only names the
    // session stopped by the user, and the fallback that would move the queue on is gone.
    harness.backend.addComment(BugID::normalized(firstBugID),
                               completionComment(queueItem, session, "in_review"));
    const auto tab = queueTab(model);
    // A pending input request on the tab is the agent being asked to exit once the completion is
    // recorded.
    ASSERT_TRUE(eventually([&] { return tab->pendingInputRequest().has_value(); }));
    ASSERT_TRUE(model.completionAdvanceFallbackTask().isRunning());
    // This interrupt only records the session and drops the fallback task; the completed item is
    // kept and the session stays active until its runner exits.
    model.handleUserInterrupt(session, harness.now);
    EXPECT_EQ(model.manualQueueStopSessionID(), session);
    EXPECT_FALSE(model.completionAdvanceFallbackTask());
    EXPECT_EQ(model.activeSessionID(), session);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);

    // Its exit then lets go of it without starting the next item.
    model.handleRunnerExited(session, 0, harness.now);
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);
    QTest::qWait(100);
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
}

TEST_F(QueueSessionTest, ResumeTabsEndOnCtrlCAFailureOrTheirCloseButton) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);

    // Ctrl-C: the attempt fails "interrupted by user", the tab closes; the queue goes on.
    auto tab = resumeTabWithAttempt(model);
    // Ctrl-C on a resume tab closes it and fails its attempt, but leaves the queue session and its
    // stop mark untouched.
    model.handleUserInterrupt(tab->sessionID(), harness.now);
    EXPECT_TRUE(tab->manualStopRequested);
    EXPECT_EQ(model.terminalTabs().tabForSessionID(tab->sessionID()), nullptr);
    ASSERT_TRUE(
        eventually([&] { return resumeAttempt(model)->failureReason == "interrupted by user"; }));
    EXPECT_EQ(model.activeSessionID(), session);
    EXPECT_EQ(model.manualQueueStopSessionID(), std::nullopt);

    // The close button: "closed by user".
    tab = resumeTabWithAttempt(model);
    // The close button fails the linked attempt with "closed by user".
    runTask(model, [&] { return model.closeTerminalTab(tab); });
    EXPECT_EQ(model.terminalTabs().tabForSessionID(tab->sessionID()), nullptr);
    EXPECT_EQ(resumeAttempt(model)->failureReason, "closed by user");
    EXPECT_EQ(resumeAttempt(model)->state, SessionAttemptState::failed);

    // A failure: its banner and message, the attempt failed with it, the tab closed.
    tab = resumeTabWithAttempt(model);
    // A runner failure appends a bracketed line to the tab's header transcript and shows the
    // message as the banner.
    model.handleRunnerFailed(tab->sessionID(), "Transcript write failed.", harness.now);
    EXPECT_EQ(tab->headerTranscript(), "\n[Terminal failed: Transcript write failed.]\n");
    EXPECT_EQ(model.errorMessage(), "Transcript write failed.");
    EXPECT_EQ(model.terminalTabs().tabForSessionID(tab->sessionID()), nullptr);
    ASSERT_TRUE(eventually(
        [&] { return resumeAttempt(model)->failureReason == "Transcript write failed."; }));

    // Without an attempt a tab just closes.
    tab = resumeTabWithAttempt(model, false);
    // With no attemptID nothing is written, so the newest attempt still carries the earlier
    // failure's reason.
    runTask(model, [&] { return model.closeTerminalTab(tab); });
    EXPECT_EQ(model.terminalTabs().tabForSessionID(tab->sessionID()), nullptr);
    EXPECT_EQ(resumeAttempt(model)->failureReason, "Transcript write failed.");
    EXPECT_EQ(model.activeSessionID(), session);
}

TEST_F(QueueSessionTest, ClosingTheQueueTabInterruptsItsSession) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);
    // Closing the active queue tab takes the interrupt's path, with the same stop mark and failure
    // reason.
    runTask(model, [&] { return model.closeTerminalTab(queueTab(model)); });
    EXPECT_EQ(queueTab(model), nullptr);
    EXPECT_EQ(model.manualQueueStopSessionID(), session);
    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, item(model, firstBugID).id)->failureReason ==
               "interrupted by user";
    }));

    // A queue tab the model no longer holds closes all the same.
    const auto stale =
        model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::queue, secondBugID));
    // A stray queue tab that is not tied to the active session is simply removed.
    runTask(model, [&] { return model.closeTerminalTab(stale); });
    EXPECT_EQ(queueTab(model), nullptr);
}

TEST_F(QueueSessionTest, AFailedTerminalFailsTheActiveSessionAndMovesTheQueueOn) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    start(model);
    const Uuid session = *model.activeSessionID();
    const auto tab = queueTab(model);
    const std::string header = tab->headerTranscript();
    const std::string message = "Codex launch command is empty.";

    // Another session's failure changes nothing, not even the banner.
    model.setErrorMessage("kept");
    model.handleRunnerFailed(Uuid::random(), message, harness.now);
    EXPECT_EQ(model.errorMessage(), "kept");

    // The active session's failure marks its tab, shows the banner, fails the item and starts the
    // next one.
    model.handleRunnerFailed(session, message, harness.now);
    EXPECT_EQ(tab->headerTranscript(), header + "\n[Terminal failed: " + message + "]\n");
    EXPECT_EQ(model.errorMessage(), message);
    ASSERT_TRUE(eventually(
        [&] { return model.activeSessionQueueItemID() == item(model, secondBugID).id; }));
    const BugQueueItem failed = item(model, firstBugID);
    EXPECT_EQ(failed.status, QueueItemStatus::failed);
    EXPECT_EQ(failed.errorMessage, message);
    EXPECT_EQ(latestAttempt(model, failed.id)->failureReason, message);
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
}

TEST_F(QueueSessionTest, AResumeTabsFailureEndsItsAgent) {
    // The runner's failure of a running session is a transcript it could not write: the agent
    // still runs until the closed tab ends it.
    AppModel& model = makeModel();
    TestAgentFolder agent;
    // A real runner: the session is started on it directly rather than through the queue.
    const std::shared_ptr<CodexRunner> runner = model.terminalTabs().runner();
    RunnerEventRecorder events;
    const StartSessionRequest request = agent.request();
    // The listener is registered before the start so that the exit event cannot be missed.
    runner->events(request.sessionID, events.listener());
    const int pid = runner->startSession(request).pid;
    TerminalTab::Setup setup;
    setup.kind = TerminalTab::Kind::resume;
    setup.bugID = thirdBugID;
    setup.request = request;
    // The tab is registered under the request's session id, so the failure below finds it.
    model.terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));

    model.handleRunnerFailed(request.sessionID, "Transcript write failed.", harness.now);
    const auto exited = events.waitForExit();
    ASSERT_TRUE(exited);
    // The agent was ended by SIGTERM, reported as 128 plus the signal number; signal 0 to its pid
    // then fails because the process is gone.
    EXPECT_EQ(exited->exitCode, 128 + SIGTERM);
    EXPECT_NE(::kill(pid, 0), 0);
}
