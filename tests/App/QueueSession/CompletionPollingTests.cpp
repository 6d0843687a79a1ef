/*
 * Tests how a running queue session watches its bug's comments for the agent's completion comment
 * and what follows from it. On completion the model records the attempt and the item, asks the
 * agent to exit, falls back to ending its terminal, and starts the next item. The tests also cover
 * the "investigate" outcome, polling errors shown in the banner, which comments count, and the
 * retry of a failed step. The fixture's watched starts a session and keeps its session, queue item
 * and short bug id, which completion and post then use to build and place comments.
 */
#include "Agent/TerminalInputEncoding.h"
#include "App/QueueSession/QueueSessionTest.h"
#include "Common/Unicode.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A queue session that the runner has started, watched for its completion comment.
class CompletionPollingTest : public QueueSessionTest {
protected:
    // Order matters: the session must be started before its active queue item can be read. The
    // short id is used because comments and PATCH routes use the normalized form. Requests are
    // cleared so later checks see only what polling sends.
    AppModel& watched(const std::vector<nlohmann::json>& bugs,
                      const std::vector<std::string>& queued) {
        AppModel& model = signedInWithQueue(bugs, queued);
        session = startWatched(model);
        queueItem = *model.activeSessionQueueItemID();
        bugID = BugID::normalized(queued.front());
        harness.backend.clearRequests();
        return model;
    }
    // Three bugs in the inbox with the first two queued, so completing the first should move the
    // queue on to the second.
    AppModel& watched(const std::vector<std::string>& queued = {firstBugID, secondBugID}) {
        std::vector<nlohmann::json> bugs;
        for (const std::string& id : {firstBugID, secondBugID, thirdBugID}) {
            bugs.push_back(bug(id));
        }
        return watched(bugs, queued);
    }

    // The agent's completion comment for this queue item and session; status is its outcome, such
    // as "in_review" or "investigate".
    nlohmann::json completion(const std::string& status) const {
        return completionComment(queueItem, session, status);
    }
    // The next poll cycle reads it from the backend's comments for this bug.
    void post(const nlohmann::json& comment) { harness.backend.addComment(bugID, comment); }

    // Set by watched; completion and post are only meaningful after it has run.
    Uuid session;
    Uuid queueItem;
    std::string bugID;
};

} // namespace

TEST_F(CompletionPollingTest, ACompletionWhileTheAgentRunsIsRecordedThenTheAgentIsAskedToExit) {
    AppModel& model = watched();
    const auto tab = queueTab(model);
    post(completion("in_review"));

    ASSERT_TRUE(eventually([&] { return tab->pendingInputRequest().has_value(); }));
    const auto exit = *tab->pendingInputRequest();
    // The exit request is "/exit" followed by a carriage return, sent raw rather than as a paste.
    EXPECT_EQ(exit.data, "/exit\r");
    EXPECT_EQ(exit.delivery, TerminalInputRequest::Delivery::raw);
    EXPECT_EQ(model.terminalInputRequest(), exit);
    // Everything is recorded before the exit request goes out.
    const auto attempt = latestAttempt(model, queueItem);
    EXPECT_EQ(attempt->state, SessionAttemptState::completed);
    EXPECT_TRUE(attempt->completionCommentID);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);
    const auto kinds = eventKinds(model, queueItem);
    // The last two events must be codexCompleted followed by completed, in that order.
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()),
              (std::vector<std::string>{"codexCompleted", "completed"}));
    EXPECT_EQ(model.activeCompletionState(), std::nullopt);
    EXPECT_EQ(model.activeAttemptID(), std::nullopt);
    EXPECT_FALSE(model.timeoutWatchdogTask());
    // The agent still runs: it ends the session by its exit, else the fallback does.
    EXPECT_EQ(model.activeSessionID(), session);
    EXPECT_TRUE(model.isSessionRunning());
    // Because the agent has only been asked to exit, the fallback task must be running to end the
    // session if the agent ignores the request.
    EXPECT_TRUE(model.completionAdvanceFallbackTask().isRunning());

    // It ignores the request: its terminal is asked to end it, then the fallback lets go of
    // it, reloads its bug's detail and starts the next item.
    ASSERT_TRUE(eventually([&] { return tab->terminationRequestID().has_value(); }));
    ASSERT_TRUE(eventually([&] { return model.activeSessionID() != session; }));
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
    ASSERT_TRUE(eventually(
        [&] { return model.activeSessionQueueItemID() == item(model, secondBugID).id; }));
    EXPECT_TRUE(eventually([&] {
        const auto lines = requestLines(harness.backend);
        // Exactly one GET of the first bug's detail: the fallback reloads it once.
        return std::ranges::count(lines, "GET /v1/bugs/" + bugID) == 1;
    }));
}

// "investigate": the item waits for the user, its bug leaves the inbox and, unless the item
// follows up a review, goes back to "investigate".
class InvestigateOutcomeTest : public CompletionPollingTest,
                               public ::testing::WithParamInterface<bool> {};

// The parameter chooses a review follow-up, whose bug starts "in_review", or a plain fix of an
// open bug; only the fix is moved back to "investigate".
TEST_P(InvestigateOutcomeTest, LetsTheItemWaitForTheUserAndDropsTheBugFromTheInbox) {
    const bool review = GetParam();
    AppModel& model =
        watched({bug(firstBugID, review ? "in_review" : "open"), bug(secondBugID)}, {firstBugID});
    harness.backend.clearRequests();
    post(completion("investigate"));

    // The item's event is written right after its status: wait for the event.
    ASSERT_TRUE(
        eventually([&] { return eventKinds(model, queueItem).back() == "awaitingUserInput"; }));
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::awaitingUserInput);
    EXPECT_EQ(latestAttempt(model, queueItem)->state, SessionAttemptState::completed);
    // The inbox holds full ids, the queue short ones.
    EXPECT_EQ(std::ranges::count(model.bugs(), firstBugID, &BKBugSummaryDTO::id), 0);
    EXPECT_EQ(std::ranges::count(model.bugs(), secondBugID, &BKBugSummaryDTO::id), 1);
    EXPECT_EQ(
        std::ranges::count(writes(), "PATCH /v1/bugs/" + bugID + R"( {"status":"investigate"})"),
        review ? 0 : 1);
    ASSERT_TRUE(eventually([&] { return queueTab(model) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Flows, InvestigateOutcomeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReviewFollowUp" : "FixBug"; });

TEST_F(CompletionPollingTest, ACompletionFoundAfterTheAgentsExitMovesTheQueueOn) {
    AppModel& model = watched();
    // The agent has exited; its completion state is still watched.
    model.setActiveSessionID(std::nullopt);
    model.setIsSessionRunning(false);
    post(completion("in_review"));

    ASSERT_TRUE(eventually(
        [&] { return model.activeSessionQueueItemID() == item(model, secondBugID).id; }));
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);
    // A new tab opens for the second bug, named by its short id.
    EXPECT_EQ(queueTab(model)->bugID(), BugID::normalized(secondBugID));
}

TEST_F(CompletionPollingTest, ACycleWithoutCompletionClearsTheBannerAndAFailedOneKeepsPolling) {
    std::vector<std::optional<std::string>> shown;
    AppModel& model = signedInWithQueue({firstBugID});
    start(model);
    // The first three comment polls fail with HTTP 500, then invalid JSON, then HTTP 500 again.
    // Later polls get the backend's normal answer.
    harness.backend.scriptResponses(
        "GET /v1/bugs/{id}/comments",
        {{500, "busy"}, {200, "not json", "application/json"}, {500, "still busy"}});
    QObject::connect(&model, &AppModel::errorMessageChanged, &model,
                     [&] { shown.push_back(model.errorMessage()); });
    model.setErrorMessage("Something else went wrong.");
    // Reports the runner as started with pid 4321, which starts completion polling. The connect
    // and the unrelated message come first so every banner change is captured.
    model.handleRunnerStarted(*model.activeSessionID(), 4321, harness.now);

    // Each failed cycle replaces the banner with its own error. The first cycle that succeeds
    // clears it, even though the message before the failures came from elsewhere.
    ASSERT_TRUE(eventually([&] { return shown.size() >= 5 && !shown.back(); }));
    EXPECT_EQ(shown.at(0), "Something else went wrong.");
    EXPECT_EQ(shown.at(1), "The backend returned HTTP 500: busy");
    EXPECT_EQ(shown.at(2), "The backend's answer is not valid JSON.");
    EXPECT_EQ(shown.at(3), "The backend returned HTTP 500: still busy");
    EXPECT_EQ(shown.at(4), std::nullopt);
    EXPECT_TRUE(model.completionPollTask().isRunning());
}

TEST_F(CompletionPollingTest, OnlyTheAgentsCommentOfThisSessionCompletesIt) {
    AppModel& model = watched({firstBugID});
    std::vector<nlohmann::json> others;
    // Each variant is a completion comment that must not complete the session: it has a user or
    // null author, non-object metadata, or metadata naming another session, another queue item, or
    // an unknown status.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, nlohmann::json>>{{"author_type", "user"},
                                                             {"author_type", nullptr},
                                                             {"metadata", "text"},
                                                             {"metadata", nullptr}}) {
        auto comment = completion("in_review");
        comment[key] = value;
        others.push_back(comment);
    }
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"session_id", Uuid::random().toString()},
             {"queue_item_id", Uuid::random().toString()},
             {"status", "done"}}) {
        auto comment = completion("in_review");
        comment["metadata"][key] = value;
        others.push_back(comment);
    }
    for (const auto& comment : others) {
        post(comment);
    }
    const std::size_t polled = requestLines(harness.backend).size();
    // Waits for at least two requests beyond those already made, so polling has run over the
    // posted comments.
    ASSERT_TRUE(eventually([&] { return requestLines(harness.backend).size() >= polled + 2; }));
    EXPECT_TRUE(model.activeCompletionState());
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::running);
    // The newest comment counts as activity for the idle time-out.
    const auto newest = harness.backend.storedComments(bugID).back().at("created_at");
    EXPECT_EQ(model.activeLastCommentPollWithNewCommentAt(),
              iso8601::parse(newest.get<std::string>()));
}

TEST_F(CompletionPollingTest, AStepThatFailsIsTriedAgainWhileTheAgentStaysWatched) {
    AppModel& model = watched({firstBugID});
    // Only the first PATCH of the bug fails, so the retry succeeds.
    harness.backend.scriptNext("PATCH /v1/bugs/{id}", 1, {500, "down"});
    post(completion("investigate"));

    ASSERT_TRUE(
        eventually([&] { return model.errorMessage() == "The backend returned HTTP 500: down"; }));
    // Still watched, by polling and the watchdog; the agent was not asked to exit.
    EXPECT_TRUE(model.activeCompletionState());
    EXPECT_TRUE(model.timeoutWatchdogTask().isRunning());
    EXPECT_EQ(queueTab(model)->pendingInputRequest(), std::nullopt);

    // The next cycle goes on from the failed step.
    ASSERT_TRUE(eventually(
        [&] { return item(model, firstBugID).status == QueueItemStatus::awaitingUserInput; }));
    // Waits until the agent has either been asked to exit or its tab is already gone.
    ASSERT_TRUE(eventually(
        [&] { return queueTab(model) == nullptr || queueTab(model)->pendingInputRequest(); }));
    // Two PATCH requests, the failed one and its retry, but only one awaitingUserInput event, so
    // retrying does not record the event twice.
    EXPECT_EQ(
        std::ranges::count(writes(), "PATCH /v1/bugs/" + bugID + R"( {"status":"investigate"})"),
        2);
    EXPECT_EQ(latestAttempt(model, queueItem)->state, SessionAttemptState::completed);
    EXPECT_EQ(std::ranges::count(eventKinds(model, queueItem), "awaitingUserInput"), 1);
}
