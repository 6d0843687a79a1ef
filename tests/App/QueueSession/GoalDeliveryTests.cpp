/*
 * Checks how a started queue session delivers its goal to the agent. Each test records every
 * pending input request the queue tab receives, then feeds runner output and moves the harness
 * clock. The goal is pasted once the prompt has stayed quiet, then submitted alone. A
 * parameterised test covers the four ways the store can know an earlier conversation, and only one
 * of those ways gets the goal again on resume. The last test shows that a locked or missing agent
 * database ends the session capture with no id and no error.
 */
#include "App/QueueSession/QueueSessionTest.h"
#include "Store/SessionAttemptRepository.h"
#include "Support/DatabaseLock.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Bytes fed as runner output to stand for the agent's ready prompt.
constexpr const char* prompt = "\x1b[36m\xE2\x80\xBA\x1b[0m ";

// A started queue session whose input requests to its tab are recorded.
class GoalDeliveryTest : public QueueSessionTest {
protected:
    // Starts the only queued item, hooks the recorder to its tab, and only then reports the runner
    // started, so no request the start leads to is missed.
    AppModel& startedAndRecorded() {
        AppModel& model = signedInWithQueue({firstBugID});
        start(model);
        session = model.activeSessionID().value();
        tab = queueTab(model);
        // The tab is the connection's context object, so the connection goes away with the tab; a
        // request being cleared to empty is not recorded.
        QObject::connect(tab.get(), &TerminalTab::pendingInputRequestChanged, tab.get(), [this] {
            if (tab->pendingInputRequest()) {
                requests.push_back(*tab->pendingInputRequest());
            }
        });
        model.handleRunnerStarted(session, 4321, harness.now);
        return model;
    }

    Uuid session;
    std::shared_ptr<TerminalTab> tab;
    std::vector<TerminalInputRequest> requests;
};

} // namespace

TEST_F(GoalDeliveryTest, TheGoalIsPastedWhenThePromptHasBeenQuietThenSubmittedAlone) {
    AppModel& model = startedAndRecorded();
    const std::string goal = model.activeGoalText();
    const std::string header = tab->headerTranscript();

    // The output carries the same time as the clock, so the prompt has not yet been quiet for any
    // time.
    model.handleRunnerOutput(session, prompt, harness.now);
    // Not while the output is fresh: the clock has not moved.
    QTest::qWait(50);
    EXPECT_TRUE(requests.empty());

    // One second on the harness clock past the prompt's output is enough for the goal to go.
    harness.now += 1s;
    // Two requests are expected: the goal as a paste, then a raw carriage return to submit it.
    ASSERT_TRUE(eventually([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[0].delivery, TerminalInputRequest::Delivery::paste);
    EXPECT_EQ(requests[0].data, goal); // ending in one line feed; the host frames and encodes
    EXPECT_EQ(requests[1].delivery, TerminalInputRequest::Delivery::raw);
    EXPECT_EQ(requests[1].data, "\r");
    EXPECT_NE(requests[0].id, requests[1].id);
    // The model's own request is the last one sent, the submit.
    EXPECT_EQ(model.terminalInputRequest(), requests[1]);
    ASSERT_TRUE(eventually([&] { return tab->headerTranscript().ends_with("[Goal sent]\n"); }));
    // Both markers are appended after the header as it stood before the prompt, and the model's
    // transcript ends the same way.
    EXPECT_EQ(tab->headerTranscript(),
              header + "\n[Codex prompt ready; sending goal]\n\n[Goal sent]\n");
    EXPECT_TRUE(model.terminalTranscript().ends_with(
        "\n[Codex prompt ready; sending goal]\n\n[Goal sent]\n"));
}

TEST_F(GoalDeliveryTest, AGoalSendCutShortBetweenItsChunksLeavesThePasteAlone) {
    // With a one-hour pause between chunks, the send stops after its first request, the paste, so
    // the state can be cleared mid-send.
    harness.timing.goalChunkPause = 1h;
    AppModel& model = startedAndRecorded();
    model.handleRunnerOutput(session, prompt, harness.now);
    harness.now += 1s;
    ASSERT_TRUE(eventually([&] { return requests.size() == 1; }));

    // Clearing the session stops the send task; the wait below shows it never reaches the submit
    // or the sent marker.
    model.clearActiveSessionState();
    ASSERT_TRUE(eventually([&] { return !model.initialPromptSendTask().isRunning(); }));
    QTest::qWait(20);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(tab->headerTranscript().find("[Goal sent]"), std::string::npos);
}

TEST_F(GoalDeliveryTest, AnAgentThatEndsBeforeItsPromptLeavesNoWaitBehind) {
    AppModel& model = startedAndRecorded();
    // Output that is not the prompt, so the monitor keeps waiting.
    model.handleRunnerOutput(session, "starting up\r\n", harness.now);
    ASSERT_TRUE(eventually([&] { return model.completionPollTask().isRunning(); }));
    // A weak pointer so the test itself keeps nothing alive; its expiry below shows that every
    // owner let the monitor go.
    const std::weak_ptr<PromptReadinessMonitor> monitor = model.activePromptReadinessMonitor();

    // Its session ends; no prompt ever comes. Every task of the session ends with it.
    runTask(model, [&] {
        return model.handleSessionTimeout(item(model, firstBugID).id, session, "gone", harness.now);
    });
    EXPECT_TRUE(eventually([] { return Tasks::activeCount() == 0; }));
    // Nothing is left waiting for its prompt, on any thread.
    EXPECT_TRUE(eventually([&] { return monitor.expired(); }));
    EXPECT_TRUE(requests.empty());
}

namespace {

// How the store knows the bug's earlier conversation, which the start resumes.
enum class EarlierConversation {
    onTheItemAlone,         // no attempt holds it
    // Such an attempt has goalSent left unset, which is what the case below does.
    ofAnAttemptBeforeMarks, // stored before attempts kept whether their goal was sent
    // Stored with goalSent true.
    whoseGoalWasSent,
    // Stored with goalSent false: the conversation began but its goal never went.
    stoppedBeforeItsGoal,
};

class ResumedGoalTest : public GoalDeliveryTest,
                        public ::testing::WithParamInterface<EarlierConversation> {};

} // namespace

// Only a conversation that never received its goal gets it on its resume; one that did is
// resumed with nothing sent.
TEST_P(ResumedGoalTest, TheResumeSendsTheGoalOnlyToAConversationThatNeverGotIt) {
    const EarlierConversation earlier = GetParam();
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid conversation = Uuid::random();
    if (earlier == EarlierConversation::onTheItemAlone) {
        model.queueManager()->setCodexSession(item(model, firstBugID).id, conversation, false);
    } else {
        auto attempt =
            AppHarness::attempt(BugID::normalized(firstBugID), conversation, harness.now - 1h);
        attempt.queueItemID = item(model, firstBugID).id;
        // For ofAnAttemptBeforeMarks the optional goalSent stays empty; for the two other attempt
        // cases it is set to true or false.
        if (earlier != EarlierConversation::ofAnAttemptBeforeMarks) {
            attempt.goalSent = earlier == EarlierConversation::whoseGoalWasSent;
        }
        SessionAttemptRepository(model.database()).insert(attempt);
    }
    // Of the four cases, only stoppedBeforeItsGoal expects the goal to be sent again.
    const bool sendsGoal = earlier == EarlierConversation::stoppedBeforeItsGoal;

    start(model);
    const Uuid session = model.activeSessionID().value();
    ASSERT_EQ(model.activeCodexSessionID(), conversation);
    const std::string goal = model.activeGoalText();
    // The goal travels as the request's initial input only when it will be sent; otherwise the
    // input is empty.
    ASSERT_EQ(model.activeTerminalRequest()->initialInput, sendsGoal ? goal : "");
    // The new attempt records false while the goal is still owed, and no mark at all when nothing
    // is to be sent.
    EXPECT_EQ(latestAttempt(model, item(model, firstBugID).id)->goalSent,
              sendsGoal ? std::optional(false) : std::nullopt);
    EXPECT_NE(queueTab(model)->headerTranscript().find("[Resuming Codex session " +
                                                       conversation.toString() + "]"),
              std::string::npos);
    model.handleRunnerStarted(session, 4321, harness.now);
    model.handleRunnerOutput(session, prompt, harness.now);
    harness.now += 1s;
    // The completion poll starts in every case, so reaching it shows that any send decision has
    // already been made.
    ASSERT_TRUE(eventually([&] { return model.completionPollTask().isRunning(); }));
    if (!sendsGoal) {
        // With nothing to send, no send task is created at all.
        EXPECT_FALSE(model.initialPromptSendTask());
        EXPECT_EQ(queueTab(model)->pendingInputRequest(), std::nullopt);
        return;
    }
    // Pasted as for a new session, and kept: its next resume sends nothing.
    ASSERT_TRUE(eventually([&] {
        return queueTab(model)->headerTranscript().find("[Goal sent]") != std::string::npos;
    }));
    ASSERT_TRUE(eventually(
        [&] { return latestAttempt(model, item(model, firstBugID).id)->goalSent == true; }));
    EXPECT_FALSE(SessionAttemptRepository(model.database()).conversationAwaitsGoal(conversation));
}

// Gives each parameter a readable test name. stoppedBeforeItsGoal breaks out of the switch to
// reach the final return, which also names any value outside the four listed.
std::string earlierName(const ::testing::TestParamInfo<EarlierConversation>& info) {
    switch (info.param) {
    case EarlierConversation::onTheItemAlone:
        return "OnTheItemAlone";
    case EarlierConversation::ofAnAttemptBeforeMarks:
        return "OfAnAttemptBeforeMarks";
    case EarlierConversation::whoseGoalWasSent:
        return "WhoseGoalWasSent";
    case EarlierConversation::stoppedBeforeItsGoal:
        break;
    }
    return "StoppedBeforeItsGoal";
}

INSTANTIATE_TEST_SUITE_P(Earlier, ResumedGoalTest,
                         ::testing::Values(EarlierConversation::onTheItemAlone,
                                           EarlierConversation::ofAnAttemptBeforeMarks,
                                           EarlierConversation::whoseGoalWasSent,
                                           EarlierConversation::stoppedBeforeItsGoal),
                         earlierName);

// The capture looks into the agent's database until it gives up, silently.
TEST_F(GoalDeliveryTest, AMissingOrLockedAgentDatabaseGivesNoCaptureAndNoMessage) {
    // Three looks, each waiting at most 10 ms on a busy database, make the capture give up
    // quickly.
    harness.timing.sessionCaptureLooks = 3;
    harness.timing.agentDatabaseBusyTimeout = 10ms;
    // Locked by the agent, with the thread in it, past every read's wait.
    harness.writeAgentThread(Uuid::random(), repo().string(), harness.now);
    // Holding this lock keeps every read of the agent database busy past its timeout.
    DatabaseLock lock((harness.codexHome() / "state_5.sqlite").string());
    AppModel& model = startedAndRecorded();
    ASSERT_TRUE(eventually([&] { return !tab->codexSessionCaptureTask.isRunning(); }));
    // Released only after the capture has stopped, so the capture saw only a locked database.
    lock.release();
    EXPECT_EQ(tab->codexSessionID(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(tab->headerTranscript().find("[Stored Codex session"), std::string::npos);

    // Missing: the same.
    std::filesystem::remove_all(harness.codexHome());
    // A fresh capture is started by hand against the now missing directory, and its task replaces
    // the finished one on the tab.
    tab->codexSessionCaptureTask =
        model.startCodexSessionCapture(BugID::normalized(firstBugID), repo().string(), harness.now,
                                       session, item(model, firstBugID).id, session);
    ASSERT_TRUE(eventually([&] { return !tab->codexSessionCaptureTask.isRunning(); }));
    EXPECT_EQ(tab->codexSessionID(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}
