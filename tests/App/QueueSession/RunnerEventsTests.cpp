#include "App/QueueSession/QueueSessionTest.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The runner's events handed to a model whose queue session has just started.
class RunnerEventsTest : public QueueSessionTest {
protected:
    AppModel& started() {
        AppModel& model = signedInWithQueue({firstBugID, secondBugID});
        start(model);
        EXPECT_TRUE(model.activeSessionID());
        session = model.activeSessionID().value_or(Uuid());
        return model;
    }

    Uuid session;
};

constexpr const char* startBanner = "\n[Codex started, pid 4321]\n";

} // namespace

TEST_F(RunnerEventsTest, TheActiveSessionsStartMarksItRunningAndStartsWatchingIt) {
    AppModel& model = started();
    const BugQueueItem queued = item(model, firstBugID);
    const auto tab = queueTab(model);
    const std::string header = tab->headerTranscript();
    const TimePoint startedAt = harness.now + 3s;
    harness.writeAgentThread(Uuid::random(), repo().string(), startedAt);

    model.handleRunnerStarted(session, 4321, startedAt);
    EXPECT_EQ(tab->headerTranscript(), header + startBanner);
    EXPECT_EQ(model.terminalTranscript(), header + startBanner);
    EXPECT_TRUE(tab->isRunning());
    EXPECT_TRUE(tab->codexSessionCaptureTask.isRunning() || tab->codexSessionID());

    ASSERT_TRUE(eventually([&] { return model.completionPollTask().isRunning(); }));
    EXPECT_TRUE(model.timeoutWatchdogTask().isRunning());
    // Comments count from the runner's start on.
    EXPECT_EQ(model.activeCompletionState()->startedAt, startedAt);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::running);
    const auto attempt = latestAttempt(model, queued.id);
    EXPECT_EQ(attempt->state, SessionAttemptState::running);
    EXPECT_EQ(attempt->pid, 4321);
    EXPECT_TRUE(std::ranges::count(eventKinds(model, queued.id), "running") == 1);
    // The agent's own session id was there to be found; its banner follows its store.
    ASSERT_TRUE(eventually([&] {
        return tab->codexSessionID() && tab->headerTranscript().ends_with(
                                            "\n[Stored Codex session " +
                                            tab->codexSessionID()->toString() + " for resume]\n");
    }));
    EXPECT_EQ(model.activeCodexSessionID(), tab->codexSessionID());
    EXPECT_EQ(item(model, firstBugID).codexSessionID, tab->codexSessionID());
}

TEST_F(RunnerEventsTest, OtherSessionsStartsTouchOnlyTheirTabs) {
    AppModel& model = started();
    const std::string transcript = model.terminalTranscript();

    // No tab: nothing, also for the active session's id.
    const auto queue = queueTab(model);
    model.terminalTabs().closeTab(queue->id(), false, true);
    model.handleRunnerStarted(session, 4321, harness.now);
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(model.terminalTranscript(), transcript);

    // A queue tab that is not the active session's, and a manual tab without an attempt: the
    // banner and the running flag only.
    const auto stale =
        model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::queue, secondBugID));
    const auto manual =
        model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, secondBugID));
    for (const auto& tab : {stale, manual}) {
        model.handleRunnerStarted(tab->sessionID(), 4321, harness.now);
        EXPECT_EQ(tab->headerTranscript(), startBanner);
        EXPECT_TRUE(tab->isRunning());
        EXPECT_FALSE(tab->codexSessionCaptureTask);
    }
    EXPECT_EQ(model.terminalTranscript(), transcript);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::startingCodex);
    EXPECT_FALSE(model.completionPollTask());
}

TEST_F(RunnerEventsTest, AManualTabsStartMarksItsAttemptRunningAndCapturesItsAgentSession) {
    AppModel& model = signedInWithQueue({});
    SessionAttemptRecord record = AppHarness::attempt(secondBugID, std::nullopt, harness.now);
    SessionAttemptRepository(model.database()).insert(record);
    TerminalTab::Setup setup;
    setup.kind = TerminalTab::Kind::resume;
    setup.bugID = secondBugID;
    setup.request.sessionID = Uuid::random();
    setup.request.repoPath = repo().string();
    setup.attemptID = record.id;
    const auto tab = model.terminalTabs().addTab(std::make_shared<TerminalTab>(setup));
    const Uuid thread = Uuid::random();
    harness.writeAgentThread(thread, repo().string(), harness.now);

    model.handleRunnerStarted(tab->sessionID(), 77, harness.now);
    ASSERT_TRUE(eventually([&] { return tab->codexSessionID() == thread; }));
    ASSERT_TRUE(eventually([&] {
        return SessionAttemptRepository(model.database()).latestAttempt(secondBugID).has_value();
    }));
    const auto stored = SessionAttemptRepository(model.database()).latestAttempt(secondBugID);
    EXPECT_EQ(stored->state, SessionAttemptState::running);
    EXPECT_EQ(stored->codexSessionID, thread);
    EXPECT_FALSE(model.isSessionRunning());
    // Its banner is the tab's alone: the model's transcript is the queue session's.
    ASSERT_TRUE(eventually([&] {
        return tab->headerTranscript().ends_with("[Stored Codex session " + thread.toString() +
                                                 " for resume]\n");
    }));
    EXPECT_EQ(model.terminalTranscript(), "");
}

TEST_F(RunnerEventsTest, AStartHandledAfterItsSessionFailedLeavesTheNextSessionBe) {
    AppModel& model = started();
    const Uuid first = session;
    const Uuid firstItem = item(model, firstBugID).id;
    // The agent is failed while the start is still being recorded; the next item starts.
    model.handleRunnerStarted(first, 4321, harness.now);
    runTask(model, [&] {
        return model.handleSessionTimeout(firstItem, first,
                                          "Codex exited with status 1 before "
                                          "posting completion.",
                                          harness.now);
    });

    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::failed);
    ASSERT_TRUE(model.activeSessionID());
    EXPECT_EQ(model.activeSessionQueueItemID(), item(model, secondBugID).id);
    ASSERT_TRUE(model.activeCompletionState());
    EXPECT_EQ(model.activeCompletionState()->sessionID, *model.activeSessionID());
    EXPECT_FALSE(model.completionPollTask()); // the next one's starts with its agent
}

TEST_F(RunnerEventsTest, OutputFeedsTheMonitorInOrderAndStoresTheLatestOutputOnceASecond) {
    AppModel& model = started();
    model.handleRunnerStarted(session, 4321, harness.now);
    const auto monitor = model.activePromptReadinessMonitor();

    // The prompt marker "›" split across two batches is found as soon as they are handed over.
    model.handleRunnerOutput(session, "ready \xE2\x80", harness.now + 100ms);
    model.handleRunnerOutput(session, "\xBA ", harness.now + 200ms);
    EXPECT_TRUE(monitor->sentinelMatched());
    EXPECT_EQ(model.activeLastOutputAt(), harness.now + 200ms);

    // Output of another session changes nothing.
    model.handleRunnerOutput(Uuid::random(), "x", harness.now + 5s);
    EXPECT_EQ(model.activeLastOutputAt(), harness.now + 200ms);

    // Stored for the first batch, not again within the second that follows.
    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, item(model, firstBugID).id)->lastOutputAt ==
               harness.now + 100ms;
    }));
    model.handleRunnerOutput(session, "more", harness.now + 1100ms);
    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, item(model, firstBugID).id)->lastOutputAt ==
               harness.now + 1100ms;
    }));
}

TEST(LastOutputThrottleTest, WritesTheFirstOutputThenAtMostOnceASecond) {
    const TimePoint start(std::chrono::seconds(1'780'000'000));
    std::optional<TimePoint> persisted;
    std::vector<std::pair<std::chrono::milliseconds, bool>> batches = {
        {0ms, true},     {400ms, false}, {1000ms, true},
        {1500ms, false}, {900ms, false}, {2000ms, true}};
    for (const auto& [offset, written] : batches) {
        SCOPED_TRACE(offset.count());
        EXPECT_EQ(throttleLastOutput(persisted, start + offset), written);
    }
}
