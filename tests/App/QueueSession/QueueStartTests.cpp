/*
 * Tests the start of a queue session: which item starts, what the backend is told, what is stored,
 * and what the model and its queue tab show. Each test builds its model with signedInWithQueue and
 * runs startQueueSession through start. It then reads the store, the backend's request log and the
 * model. The refused starts form one parameterized suite, and each of its cases must leave no
 * attempt, no session and no tab. Further tests cover a resumed review follow-up, a failure after
 * the attempt is stored, and starts made while another start is still waiting on the backend.
 */
#include "App/QueueSession/QueueSessionTest.h"
#include "Common/Unicode.h"
#include "Store/MappingRepository.h"
#include "Support/GitSandbox.h" // readFile

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

using QueueStartTest = QueueSessionTest;

// Bug ids in the form that backend paths and the queue store use: the normalized form.
std::string shortID(const std::string& bugID) {
    return BugID::normalized(bugID);
}

} // namespace

TEST_F(QueueStartTest, AFixBugStartMarksTheBugThenStoresPublishesAndOpensTheSession) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    const BugQueueItem queued = item(model, firstBugID);
    start(model);
    ASSERT_EQ(model.errorMessage(), std::nullopt);

    // The bug is marked before anything is stored.
    ASSERT_FALSE(writes().empty());
    // Compared as one whole string, so the body must be exactly this JSON and the path must carry
    // the normalized id.
    EXPECT_EQ(writes().front(),
              "PATCH /v1/bugs/" + shortID(firstBugID) + R"( {"status":"investigate"})");

    const auto attempt = latestAttempt(model, queued.id);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->attemptNumber, 1);
    EXPECT_EQ(attempt->state, SessionAttemptState::created);
    EXPECT_EQ(attempt->codexSessionID, std::nullopt);
    // A first fix-bug attempt is number 1 and is created but not yet running. It has no agent
    // session to resume, and completion is found through the structured metadata marker.
    EXPECT_EQ(attempt->completionMarker, "structured-agent-metadata");
    // Attempt files live under sessions/<item id>/attempts/<number padded to three digits>;
    // attempt 1 gives 001.
    const auto folder = harness.dataFolder() / "sessions" / queued.id.toString() / "attempts/001";
    EXPECT_EQ(attempt->transcriptANSIPath, (folder / "transcript.ansi").string());
    EXPECT_EQ(attempt->transcriptTextPath, (folder / "transcript.txt").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "metadata.json"));
    // The goal names the item id lowercased, as completionComment writes it in the comment's
    // metadata.
    EXPECT_NE(
        attempt->goalText.find("queue_item_id \"" + unicode::lowercased(queued.id.toString())),
        std::string::npos);

    // Only the started item moves on; the second item stays queued.
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::startingCodex);
    EXPECT_EQ(eventKinds(model, queued.id).back(), "startingCodex");
    EXPECT_EQ(item(model, secondBugID).status, QueueItemStatus::queued);

    // One id for the runner's session, the attempt and the tab.
    EXPECT_EQ(model.activeSessionID(), attempt->id);
    EXPECT_EQ(model.activeAttemptID(), attempt->id);
    EXPECT_EQ(model.activeSessionQueueItemID(), queued.id);
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_TRUE(model.hasActiveQueueSession());
    const auto& request = model.activeTerminalRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->initialInput, attempt->goalText);
    EXPECT_EQ(request->repoPath, repo().string());
    // The terminal is asked for at 120 columns by 40 rows.
    EXPECT_EQ(std::make_pair(request->columns, request->rows), std::make_pair(120L, 40L));

    // Rebuilds the header that the model writes: "$" followed by each launch argument after a
    // space, a blank line, and then the waiting note.
    std::string echo = "$";
    for (const std::string& argument : request->launchCommand) {
        echo += " " + argument;
    }
    const std::string header = echo + "\n\n[Goal prepared; waiting for Codex prompt]\n";
    EXPECT_EQ(model.terminalTranscript(), header);
    const auto tab = queueTab(model);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->sessionID(), attempt->id);
    EXPECT_EQ(tab->attemptID, attempt->id);
    EXPECT_EQ(tab->bugID(), shortID(firstBugID));
    EXPECT_EQ(tab->headerTranscript(), header);
    EXPECT_EQ(tab->request(), *request);
    // The tab and the model hold the same prompt readiness monitor.
    EXPECT_EQ(tab->promptReadinessMonitor, model.activePromptReadinessMonitor());
    EXPECT_EQ(model.terminalTabs().focusedTabID(), tab->id());
    EXPECT_EQ(model.selectedQueueItemID(), queued.id);
    EXPECT_EQ(model.selectedBugID(), shortID(firstBugID));
}

TEST_F(QueueStartTest, TheStartedBugIsSelectedWithItsDetail) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    // Selects the second bug with its detail, so the test can show that the start moves the
    // selection away from it.
    runTask(model, [&] { return model.selectBug(secondBugID, true); });
    start(model);
    EXPECT_EQ(model.selectedBugID(), shortID(firstBugID));
    // The detail is shown later than the start's end, so the test waits for it instead of checking
    // at once.
    EXPECT_TRUE(eventually([&] { return model.detailShowsBug(firstBugID); }));
}

TEST_F(QueueStartTest, AReviewFollowUpKeepsItsStatusAndAnEarlierAgentSessionIsResumed) {
    // Seeded already in review, the bug is queued as an address-review item rather than as a
    // fix-bug item.
    AppModel& model = signedInWithQueue({bug(firstBugID, "in_review")}, {firstBugID});
    const BugQueueItem queued = item(model, firstBugID);
    ASSERT_EQ(queued.goalFlow, QueueItemGoalFlow::addressReview);
    const Uuid earlier = Uuid::random();
    // Records an earlier agent session on the item before the start; the start then resumes it
    // instead of opening a new one.
    model.queueManager()->setCodexSession(queued.id, earlier, false);

    start(model);
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    // No write at all: a review follow-up is not marked investigate.
    EXPECT_TRUE(writes().empty());

    const auto attempt = latestAttempt(model, queued.id);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->codexSessionID, earlier);
    EXPECT_NE(attempt->goalText.find("in-review follow-up"), std::string::npos);
    EXPECT_EQ(model.activeCodexSessionID(), earlier);
    const auto& request = model.activeTerminalRequest();
    ASSERT_TRUE(request);
    // A resume sends no initial input, although the attempt still holds the goal text.
    EXPECT_EQ(request->initialInput, "");
    EXPECT_NE(request->launchCommand.back().find("'resume'"), std::string::npos);
    // The last launch argument is a command line whose words are single-quoted, with 'resume' in
    // it and the earlier session id at its end.
    EXPECT_TRUE(request->launchCommand.back().ends_with(" '" + earlier.toString() + "'"));
    EXPECT_TRUE(model.terminalTranscript().ends_with("\n\n[Resuming Codex session " +
                                                     earlier.toString() + "]\n"));
    EXPECT_EQ(queueTab(model)->codexSessionID(), earlier);
}

TEST_F(QueueStartTest, TheSelectedItemStartsOnlyWhenItCanElseTheFirstThatCan) {
    // The first is a fix-bug item whose bug has gone into review since it was queued.
    AppModel& model = signedInWithQueue({firstBugID, secondBugID, thirdBugID});
    // Changes the status only in the model's list, while the stored item keeps its fix-bug flow.
    // The first item can then no longer start.
    auto listed = model.bugs();
    listed[0].status = "in_review";
    model.setBugs(listed);
    model.setSelectedQueueItemID(item(model, thirdBugID).id);
    // The selected third item can start, so it is chosen ahead of the first item in line.
    EXPECT_EQ(model.nextStartableQueueItem()->bugID, shortID(thirdBugID));

    model.setSelectedQueueItemID(item(model, firstBugID).id);
    // The selected first item cannot start, so the choice falls to the first item that can, the
    // second.
    EXPECT_EQ(model.nextStartableQueueItem()->bugID, shortID(secondBugID));
    start(model);
    EXPECT_EQ(model.activeSessionQueueItemID(), item(model, secondBugID).id);
    // The skipped item is left queued, not failed or cancelled.
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::queued);
}

// A start that cannot go ahead: what it shows, with the item still queued and nothing stored.
struct RefusedStart {
    // Names the test instance, through PrintTo and the suite's name generator.
    std::string name;
    // Runs after signing in and before the start; an empty function does nothing.
    std::function<void(TestBackend&, AppModel&)> arrange;
    // The expected errorMessage, or nullopt when the start must show no error.
    std::optional<std::string> error;
    // The expected permission alert. When it is set, the test also installs a setup gate that
    // reports the two items named in the alert.
    std::optional<std::string> alert;
    // Whether the start must open the repository settings focused on the app's bundle id.
    bool mappingPrompt = false;
};

// Named in test output by its name.
void PrintTo(const RefusedStart& c, std::ostream* out) {
    *out << c.name;
}

class RefusedStartTest : public QueueSessionTest,
                         public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, SaysWhyAndStoresNothing) {
    const RefusedStart& c = GetParam();
    if (c.alert) {
        // Installs the gate before the launch, so the model meets the blocking setup items from
        // its start.
        harness.setupGate = [](const SetupProbeContext&) {
            return OstrelSetupStatus{{codexCLIItem(std::nullopt),
                                      baseSetupItem(OstrelSetupItemID::ostrelAccessibility)}};
        };
    }
    AppModel& model = signedInWithQueue({firstBugID});
    if (c.arrange) {
        c.arrange(harness.backend, model);
    }
    start(model);

    EXPECT_EQ(model.errorMessage(), c.error);
    EXPECT_EQ(model.startPermissionAlertMessage(), c.alert);
    EXPECT_EQ(model.repositorySettingsPresented(), c.mappingPrompt);
    if (c.mappingPrompt) {
        EXPECT_EQ(model.mappingFocusBundleID(), "com.example.notes");
    }
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    EXPECT_EQ(queueTab(model), nullptr);
    const BugQueueItem queued = item(model, firstBugID);
    EXPECT_EQ(attemptCount(model, queued.id), 0);
    // Either status passes, because the NothingStartable case cancels the only item itself.
    EXPECT_TRUE(queued.status == QueueItemStatus::queued ||
                queued.status == QueueItemStatus::cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedStartTest,
    ::testing::Values(
        RefusedStart{"ManualQueueShown",
                     [](TestBackend&, AppModel& m) { m.setSelectedQueueMode(QueueMode::manual); },
                     std::nullopt, std::nullopt, false},
        RefusedStart{
            "NothingStartable",
            [](TestBackend&, AppModel& m) { m.queueManager()->cancel(m.queueItems().at(0).id); },
            "Select a queued item before starting Codex.", std::nullopt, false},
        RefusedStart{
            "SetupBlocks",
            {},
            std::nullopt,
            "Complete setup before starting Codex: Codex CLI Installed, Ostrel Accessibility.",
            false},
        RefusedStart{"NoMapping",
                     [](TestBackend&, AppModel& m) {
                         // Drops the only mapping, so the start finds no folder for the app and
                         // asks for one.
                         MappingRepository(m.database()).remove("com.example.notes");
                     },
                     std::nullopt, std::nullopt, true},
        RefusedStart{"NoBackendClient", [](TestBackend&, AppModel& m) { m.setToken(""); },
                     "Unable to mark the bug as investigate before starting Codex because the "
                     "backend client is unavailable.",
                     std::nullopt, false},
        RefusedStart{"BackendRefusesTheMark",
                     [](TestBackend& backend, AppModel&) {
                         // The PATCH and the POST status route each fail once with 500, so the
                         // mark fails by either route.
                         backend.scriptNext("PATCH /v1/bugs/{id}", 1, {500, "broken"});
                         backend.scriptNext("POST /v1/bugs/{id}/status", 1, {500, "broken"});
                     },
                     "The backend returned HTTP 500: broken", std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(QueueStartTest, AFailureOnceTheAttemptIsStoredFailsTheAttemptAndTheItem) {
    AppModel& model = signedInWithQueue({firstBugID});
    const BugQueueItem queued = item(model, firstBugID);
    // A folder where the session file goes: it cannot be written.
    std::filesystem::create_directories(harness.dataFolder() / "sessions" / queued.id.toString() /
                                        "attempts/001/metadata.json");
    start(model);

    // The error must be set first, because the attempt and the item are both expected to carry
    // that same message.
    ASSERT_TRUE(model.errorMessage());
    const auto attempt = latestAttempt(model, queued.id);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->state, SessionAttemptState::failed);
    EXPECT_EQ(attempt->failureReason, model.errorMessage());
    const BugQueueItem failed = item(model, firstBugID);
    EXPECT_EQ(failed.status, QueueItemStatus::failed);
    EXPECT_EQ(failed.errorMessage, model.errorMessage());
    // The model's in-memory queue agrees with the store.
    EXPECT_EQ(model.queueItems().at(0).status, QueueItemStatus::failed);
    // The mark made before stays.
    EXPECT_EQ(harness.backend.storedBug(shortID(firstBugID))->at("status"), "investigate");
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    EXPECT_EQ(queueTab(model), nullptr);
}

TEST_F(QueueStartTest, AStartOrAnAdvanceWhileAnotherStartWaitsDoesNothing) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    // Holding the mark's PATCH for 200 ms keeps the first start waiting while the other tasks run.
    harness.backend.setDelay("PATCH /v1/bugs/{id}", 200ms);
    std::vector<TaskHandle> starts;
    starts.push_back(Tasks::start("start", {&model}, [&] { return model.startQueueSession(); }));
    // The flag is already set when Tasks::start returns, so the tasks that follow meet a start in
    // progress.
    EXPECT_TRUE(model.isStartingQueueSession());
    starts.push_back(Tasks::start("start", {&model}, [&] { return model.startQueueSession(); }));
    starts.push_back(Tasks::start("advance", {&model}, [&] { return model.advanceQueue(); }));
    ASSERT_TRUE(eventually([&] {
        return std::ranges::none_of(starts, [](const auto& task) { return task.isRunning(); });
    }));

    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(attemptCount(model, item(model, firstBugID).id), 1);
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
    // One PATCH, one attempt and one tab: the second start and the advance left no trace.
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_EQ(model.terminalTabs().tabs().size(), 1u);
    EXPECT_EQ(model.activeSessionQueueItemID(), item(model, firstBugID).id);
    // The flag is cleared once the start that was waiting has ended.
    EXPECT_FALSE(model.isStartingQueueSession());
}
