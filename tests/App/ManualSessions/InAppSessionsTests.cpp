/*
 * Tests starting a manual session inside the app: startManualSessionInApp opens a terminal tab
 * carrying a StartSessionRequest, creates attempt folders and rows, and records queue events. A
 * bug with a manual queue item starts a new session in a fresh worktree, while a bug with a stored
 * session resumes it in the main repository. Other cases focus an existing tab, open the
 * repository settings or report an error. runTab hands a tab's request to the model's runner, so
 * the test agent's own log shows where and with what arguments it ran.
 */
#include "App/ManualSessions/ManualSessionTest.h"

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The short form of olderBugID, used by tabs, attempt rows and resume folders.
const std::string olderShort = "3f2a9c1e";

class InAppSessionsTest : public ManualSessionTest {
protected:
    void start(AppModel& launched, const std::string& bugID) {
        runTask(launched, [&] { return launched.startManualSessionInApp(detailOf(bugID)); });
    }

    // Runs the tab's request on the model's runner, as the terminal host would, and gives the
    // test agent's start record once it has written it; the session is ended afterwards.
    nlohmann::json runTab(AppModel& launched, const TerminalTab& tab) {
        const auto runner = launched.terminalTabs().runner();
        RunnerEventRecorder events;
        runner->events(tab.sessionID(), events.listener());
        runner->startSession(tab.request());
        // Waiting for the thread record leaves the agent time to log its start before it is
        // killed.
        EXPECT_TRUE(waitUntil(
            [&] { return !recordsOfKind(readTestAgentLog(agentLog()), "thread").empty(); }));
        // Killing and waiting for the exit ensures no agent outlives the test; with no start
        // logged, an empty json is returned.
        runner->terminate(tab.sessionID(), TerminationMode::kill);
        EXPECT_TRUE(events.waitForExit());
        const auto starts = recordsOfKind(readTestAgentLog(agentLog()), "start");
        return starts.empty() ? nlohmann::json() : starts.back();
    }
};

} // namespace

TEST_F(InAppSessionsTest, AManualQueueBugStartsInItsNewWorktreeWithoutAGoal) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    // A trailing space on the token: the metadata must still redact it.
    launched.setToken(std::string(testToken) + " ");

    start(launched, olderBugID);

    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(events(launched, item.id),
              (std::vector<std::string>{"manualWorktreeCreated", "manualSessionStarted"}));
    const std::string worktree = worktreeOf(olderBugID).string();
    ASSERT_EQ(launched.terminalTabs().tabs().size(), 1u);
    const TerminalTab& tab = *launched.terminalTabs().tabs().front();
    // A new manual session is also a resume-kind tab; the missing codexSessionID is what marks it
    // as new.
    EXPECT_EQ(tab.kind(), TerminalTab::Kind::resume);
    EXPECT_EQ(tab.bugID(), olderShort);
    EXPECT_EQ(tab.queueItemID(), item.id);
    // The attempt id doubles as the runner's session id, so events and termination reach this
    // attempt.
    EXPECT_EQ(tab.attemptID, tab.sessionID());
    EXPECT_EQ(tab.goalText(), "");
    EXPECT_EQ(tab.codexSessionID(), std::nullopt);
    EXPECT_EQ(launched.terminalTabs().focusedTabID(), tab.id());
    const StartSessionRequest& request = tab.request();
    EXPECT_EQ(request.repoPath, worktree);
    EXPECT_EQ(request.launchCommand, launched.codexLaunchCommand(worktree, std::nullopt));
    EXPECT_EQ(request.initialInput, "");
    EXPECT_EQ(request.columns, 120);
    EXPECT_EQ(request.rows, 40);
    // The header shows the bash -lic line, whose third element is the script, then the notice for
    // a new session.
    EXPECT_EQ(tab.headerTranscript(), "$ /bin/bash -lic " + request.launchCommand[2] +
                                          "\n\n[Starting new manual Codex session]\n");

    const auto folder = harness.dataFolder() / "sessions" / item.id.toString() / "attempts/001";
    EXPECT_EQ(request.transcriptTextPath, (folder / "transcript.txt").string());
    EXPECT_EQ(request.transcriptANSIPath, (folder / "transcript.ansi").string());
    const auto metadataFile = folder / "metadata.json";
    struct stat status {};
    ASSERT_EQ(::stat(metadataFile.c_str(), &status), 0);
    // The metadata holds the environment, so the file is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto metadata = nlohmann::json::parse(readFile(metadataFile));
    EXPECT_EQ(metadata["goalText"], "");
    EXPECT_EQ(metadata["completionMarker"], "");
    EXPECT_EQ(metadata["environment"]["BRAVIK_ADMIN_TOKEN"], "<redacted>");
    EXPECT_EQ(readFile(metadataFile).find(testToken), std::string::npos);
    EXPECT_EQ(metadata["worktreePath"], worktree);
    EXPECT_EQ(metadata["repoPath"], git.work().string());
    EXPECT_EQ(metadata["sessionID"], tab.sessionID().toString());
    EXPECT_EQ(metadata["launchCommand"], request.launchCommand);

    const auto stored = attempts(launched, olderBugID);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(column(stored[0], "state"), "created");
    EXPECT_EQ(column(stored[0], "queue_item_id"), item.id.toString());
    EXPECT_EQ(column(stored[0], "repo_path"), worktree);
    EXPECT_EQ(launched.selectedQueueItemID(), item.id);
    EXPECT_EQ(launched.selectedBugID(), olderShort);
    // Starting a session does not change the item's queued status.
    EXPECT_EQ(launched.selectedQueueItem()->status, QueueItemStatus::queued);

    // The agent, started as the terminal host starts it, works in the worktree.
    const auto agentStart = runTab(launched, tab);
    EXPECT_EQ(agentStart["cwd"], worktree);
}

TEST_F(InAppSessionsTest, AKnownSessionIsResumedInTheRepositoryWithTheIdLast) {
    AppModel& launched = signedInAndMapped();
    const Uuid session = *Uuid::parse("a1b2c3d4-0000-4000-8000-00000000abcd");
    SessionAttemptRepository repository(launched.database());
    // Attempts 1 and 2, an hour apart, exist already; only the later one has a session, and that
    // one is resumed.
    repository.insert(
        AppHarness::attempt(olderShort, std::nullopt, harness.now - std::chrono::hours(3), 1));
    repository.insert(
        AppHarness::attempt(olderShort, session, harness.now - std::chrono::hours(2), 2));

    start(launched, olderBugID);

    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    ASSERT_EQ(launched.terminalTabs().tabs().size(), 1u);
    const TerminalTab& tab = *launched.terminalTabs().tabs().front();
    EXPECT_EQ(tab.codexSessionID(), session);
    // A resume has no queue item, so no queue events are written for it.
    EXPECT_EQ(tab.queueItemID(), std::nullopt);
    EXPECT_EQ(tab.request().repoPath, git.work().string());
    EXPECT_EQ(tab.headerTranscript(), "$ /bin/bash -lic " + tab.request().launchCommand[2] +
                                          "\n\n[Resuming Codex session "
                                          "A1B2C3D4-0000-4000-8000-00000000ABCD]\n");
    // Resume folders live under sessions/resume/<short id>, numbered after the two stored
    // attempts, and hold no metadata.
    const auto folder = harness.dataFolder() / "sessions/resume" / olderShort / "attempts/003";
    EXPECT_EQ(tab.request().transcriptTextPath, (folder / "transcript.txt").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder / "metadata.json"));
    const auto stored = attempts(launched, olderBugID);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(column(stored[2], "codex_session_id"), session.toString());
    EXPECT_EQ(column(stored[2], "state"), "created");
    EXPECT_EQ(launched.selectedBugID(), olderShort);
    EXPECT_EQ(launched.selectedQueueItemID(), std::nullopt);

    const auto argv = runTab(launched, tab)["argv"];
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[0], testAgentPath());
    EXPECT_EQ(argv[1], "resume");
    // The agent receives resume first and the uppercased id last.
    EXPECT_EQ(argv.back(), "A1B2C3D4-0000-4000-8000-00000000ABCD");
}

TEST_F(InAppSessionsTest, AnOpenTabIsFocusedAndAnUnmappedAppOpensTheSettings) {
    AppModel& launched = signedInAndMapped();
    // An open queue tab for the older bug means starting it focuses that tab instead of adding
    // one.
    const auto first =
        launched.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::queue, olderShort));
    launched.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, "aaaaaaaa"));
    // Removing this mapping leaves the newer bug's app unmapped, as the second start shows.
    runTask(launched, [&] { return launched.deleteMapping("com.example.notes"); });

    start(launched, olderBugID);
    EXPECT_EQ(launched.terminalTabs().focusedTabID(), first->id());
    EXPECT_EQ(launched.selectedBugID(), olderBugID);
    EXPECT_FALSE(launched.repositorySettingsPresented());

    start(launched, newerBugID);
    // An unmapped app opens the repository settings on its bundle id, with no error and no
    // attempt.
    EXPECT_EQ(launched.mappingFocusBundleID(), "com.example.notes");
    EXPECT_TRUE(launched.repositorySettingsPresented());
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.terminalTabs().tabs().size(), 2u);
    EXPECT_TRUE(attempts(launched, olderBugID).empty());
    EXPECT_TRUE(attempts(launched, newerBugID).empty());
}

TEST_F(InAppSessionsTest, ABugWithoutSessionOrManualItemIsToldSo) {
    AppModel& launched = signedInAndMapped();
    start(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), "No Codex session has been captured for this bug yet.");
    EXPECT_TRUE(launched.terminalTabs().tabs().empty());
}

TEST_F(InAppSessionsTest, ASecondPressDuringAStartStartsNothing) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    // Tasks::start does not wait, so the presses below arrive while this start is still running.
    const TaskHandle first = Tasks::start("first press", {&launched}, [&]() -> QCoro::Task<> {
        co_await launched.startManualSessionInApp(detailOf(olderBugID));
    });
    // Both buttons, while the first start waits for the store and git.
    start(launched, olderBugID);
    runTask(launched,
            [&] { return launched.openManualSessionInExternalTerminal(detailOf(olderBugID)); });
    ASSERT_TRUE(eventually([&] { return !first.isRunning(); }));

    // Only the first press had any effect: one tab, one attempt and one set of events, with no
    // error shown for the others.
    EXPECT_EQ(launched.terminalTabs().tabs().size(), 1u);
    EXPECT_EQ(attempts(launched, olderBugID).size(), 1u);
    EXPECT_EQ(events(launched, item.id),
              (std::vector<std::string>{"manualWorktreeCreated", "manualSessionStarted"}));
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(InAppSessionsTest, AFailedMetadataWriteLeavesTheAttemptAndOpensNoTab) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    const auto folder = harness.dataFolder() / "sessions" / item.id.toString() / "attempts/001";
    std::filesystem::create_directories(folder / "metadata.json"); // a folder cannot be replaced
    // Events cannot be written either, yet the error names metadata.json, the step that failed.
    launched.database()->execute("DROP TABLE queue_events");

    start(launched, olderBugID);
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_NE(launched.errorMessage()->find("metadata.json"), std::string::npos)
        << *launched.errorMessage();
    EXPECT_TRUE(launched.terminalTabs().tabs().empty());
    const auto stored = attempts(launched, olderBugID);
    ASSERT_EQ(stored.size(), 1u);
    // The attempt row written before the metadata stays created, and no tab is opened.
    EXPECT_EQ(column(stored[0], "state"), "created");
}

TEST_F(InAppSessionsTest, AFailedEventStillOpensTheTab) {
    AppModel& launched = signedInAndMapped();
    storeManualItem(launched, olderBugID);
    launched.database()->execute("DROP TABLE queue_events");
    // A failed event write is not reported and does not stop the tab.
    start(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.terminalTabs().tabs().size(), 1u);
}

TEST_F(InAppSessionsTest, ABugIdThatIsNoSafeFolderNameIsRefusedBeforeAnyFolder) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, "../notes");
    start(launched, "../notes");
    // A bug id with a path step is refused before any sessions folder or attempt row is made.
    EXPECT_EQ(launched.errorMessage(), "Manual queue worktree setup failed: the bug id "
                                       "\"../notes\" cannot name a worktree folder.");
    EXPECT_FALSE(std::filesystem::exists(harness.dataFolder() / "sessions" / item.id.toString()));
    EXPECT_TRUE(attempts(launched, "../notes").empty());
    EXPECT_TRUE(launched.terminalTabs().tabs().empty());
}
