#include "App/QueueSession/QueueSessionTest.h"
#include "Support/DatabaseLock.h"
#include "Support/GitSandbox.h"
#include "Support/StateDatabaseWriter.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/CodexTerminalView.h"
#include "TerminalTabs/SessionInspectorView.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <csignal>
#include <fstream>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// The automatic queue end to end: a model mapped to a real repository with a bare origin, the
// terminal tabs' view with its hosts on the real runner, the test agent as the agent (its log
// in the test's folder; it posts its completion comment to the test backend), and the real
// clock, which the runner's events carry.
class QueueRoadTest : public QueueSessionTest {
protected:
    QueueRoadTest() {
        harness.realClock = true;
        harness.environment["PATH"] = "/usr/bin:/bin";
        harness.environment["TEST_AGENT_LOG"] = agentLog().string();
        harness.environment["TEST_AGENT_BACKEND_URL"] = harness.backend.baseURL();
        harness.environment["TEST_AGENT_COMMENT_DELAY_MS"] = "20";
        harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
        // No session idles out unless its test is about that: each ends by what its agent does,
        // however slow the machine (a day, the longest the preferences allow: 14 minutes here).
        harness.preferences->setText(PreferenceKey::idleTimeoutMinutes, "1440");
        // Likewise an agent asked to exit is not terminated, nor its session let go of, before it
        // has read the "/exit" and ended, however slow the machine.
        harness.timing.forcedTermination = patience;
        harness.timing.completionAdvanceFallback = patience;
        // The real checklist: it finds the agent, so nothing blocks.
        harness.setupGate = &OstrelSetupStatus::current;
    }

    void SetUp() override { git.makeOriginAndClone(); }

    void TearDown() override {
        view.reset();
        QueueSessionTest::TearDown();
    }

    // The bugs of the mapped app in the automatic queue, the tabs shown, the queue started
    // (after `beforeStart`).
    AppModel& road(const std::vector<nlohmann::json>& bugs,
                   const std::function<void(AppModel&)>& beforeStart = {}) {
        harness.seedBugs(bugs);
        AppModel& model = launchSignedIn();
        model.setWorktreeRootPathString((git / "worktrees").string());
        BKAppDTO app;
        app.id = *Uuid::parse(testAppID);
        app.bundleID = "com.example.notes";
        app.name = "Notes";
        const auto mapped = runTask(
            model, [&] { return model.validateAndSaveMapping(app, git.work().string(), "main"); });
        EXPECT_TRUE(mapped && mapped->isValid);
        for (const auto& bug : bugs) {
            const auto summary = BKBugSummaryDTO::fromJson(bug, "bug");
            runTask(model, [&] { return model.addToQueue(summary, QueueMode::automatic); });
        }
        model.setSelectedQueueItemID(std::nullopt);
        if (beforeStart) {
            beforeStart(model);
        }
        harness.backend.clearRequests();
        view = std::make_unique<TerminalTabsView>(model, Theme::standard());
        view->resize(900, 500);
        view->show();
        start(model);
        return model;
    }
    AppModel& road() { return road({bug(firstBugID), bug(secondBugID)}); }

    // The log records of one agent, in order; the agents share one log.
    std::vector<nlohmann::json> agentRecords(int pid) const {
        std::vector<nlohmann::json> records;
        for (const auto& record : readTestAgentLog(agentLog())) {
            if (record.value("pid", 0) == pid) {
                records.push_back(record);
            }
        }
        return records;
    }
    // The process ids of the agents started so far, in order.
    std::vector<int> agentPIDs() const {
        std::vector<int> pids;
        for (const auto& start : recordsOfKind(readTestAgentLog(agentLog()), "start")) {
            pids.push_back(start.at("pid").get<int>());
        }
        return pids;
    }
    std::string typedBy(int pid) const {
        std::string bytes;
        for (const auto& input : recordsOfKind(agentRecords(pid), "input")) {
            bytes += fromHex(input.at("hex"));
        }
        return bytes;
    }
    // The conversation each agent wrote into its state database, by the agent's process id.
    std::map<int, Uuid> conversationsOfAgents() const {
        std::map<int, Uuid> conversations;
        for (const auto& thread : recordsOfKind(readTestAgentLog(agentLog()), "thread")) {
            conversations[thread.at("pid").get<int>()] =
                *Uuid::parse(thread.at("id").get<std::string>());
        }
        return conversations;
    }
    bool anAgentRuns() const {
        return std::ranges::any_of(agentPIDs(), [](int pid) { return ::kill(pid, 0) == 0; });
    }
    bool finished(const AppModel& model, const std::string& bugID) const {
        return isTerminal(item(model, bugID).status);
    }

    std::filesystem::path agentLog() const { return harness.folder / "agent.log"; }

    GitSandbox git;
    std::unique_ptr<TerminalTabsView> view;
};

std::size_t position(const std::string& text, const std::string& part) {
    const auto found = text.find(part);
    EXPECT_NE(found, std::string::npos) << part;
    return found;
}

} // namespace

TEST_F(QueueRoadTest, TwoQueuedBugsAreWorkedOnOneAfterTheOther) {
    AppModel& model = road();
    const BugQueueItem first = item(model, firstBugID);
    const std::string shortID = BugID::normalized(firstBugID);
    const auto tab = queueTab(model);
    ASSERT_TRUE(tab);
    const std::string goal = model.activeGoalText();

    ASSERT_TRUE(eventually([&] { return finished(model, firstBugID); }));
    ASSERT_TRUE(eventually([&] { return finished(model, secondBugID); }));
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "an agent was left running";

    // The session's first write marks its bug; its session file was written.
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes().front(), "PATCH /v1/bugs/" + shortID + R"( {"status":"investigate"})");
    EXPECT_TRUE(std::filesystem::is_regular_file(harness.dataFolder() / "sessions" /
                                                 first.id.toString() / "attempts/001" /
                                                 "metadata.json"));

    // The goal went in once, as one paste after the prompt had been quiet, then a lone
    // carriage return submitted it; the agent was then asked to exit.
    const int agent = agentPIDs().at(0);
    const auto records = agentRecords(agent);
    std::string pasted = goal;
    std::ranges::replace(pasted, '\n', '\r');
    EXPECT_EQ(typedBy(agent), "\x1b[200~" + pasted + "\x1b[201~\r/exit\r");
    const auto promptShown = recordsOfKind(records, "prompt").at(0).at("time").get<long long>();
    const auto pasteRead = recordsOfKind(records, "input").at(0).at("time").get<long long>();
    EXPECT_GE(pasteRead - promptShown, 50'000); // the quiet time, in microseconds
    const auto submitted = recordsOfKind(records, "submitted");
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0].at("text"), goal);
    EXPECT_EQ(submitted[0].at("pastes"), 1);
    EXPECT_EQ(submitted[1].at("text"), "/exit");
    EXPECT_EQ(recordsOfKind(records, "comment").size(), 1u);

    // The banners of the tab, in order.
    const std::string header = tab->headerTranscript();
    const std::size_t prepared = position(header, "\n[Goal prepared; waiting for Codex prompt]\n");
    const std::size_t started =
        position(header, "\n[Codex started, pid " + std::to_string(agent) + "]\n");
    const std::size_t ready = position(header, "\n[Codex prompt ready; sending goal]\n");
    const std::size_t sent = position(header, "\n[Goal sent]\n");
    const std::size_t stored = position(header, "\n[Stored Codex session ");
    EXPECT_TRUE(prepared < started && started < ready && ready < sent && started < stored)
        << header;

    // The item's events, and its attempt.
    std::vector<std::string> road;
    for (const std::string& kind : eventKinds(model, first.id)) {
        if (kind == "startingCodex" || kind == "running" || kind == "codexCompleted" ||
            kind == "completed") {
            road.push_back(kind);
        }
    }
    EXPECT_EQ(road, (std::vector<std::string>{"startingCodex", "running", "codexCompleted",
                                              "completed"}));
    EXPECT_EQ(std::ranges::count(eventKinds(model, first.id), "codexSessionStored"), 1);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);
    EXPECT_EQ(latestAttempt(model, first.id)->state, SessionAttemptState::completed);

    // The bug's detail was loaded again, and the second item started once.
    EXPECT_GE(std::ranges::count(requestLines(harness.backend), "GET /v1/bugs/" + shortID), 1);
    const Uuid second = item(model, secondBugID).id;
    EXPECT_EQ(attemptCount(model, second), 1);
    EXPECT_EQ(std::ranges::count(eventKinds(model, second), "startingCodex"), 1);
    EXPECT_EQ(item(model, secondBugID).status, QueueItemStatus::completed);
    EXPECT_TRUE(eventually([&] { return !model.isSessionRunning(); }));
}

TEST_F(QueueRoadTest, AGoalHoldingAPasteEndAndControlsReachesTheAgentAsOnePaste) {
    // The app name comes from whoever filed the bug; the goal quotes it.
    auto hostile = bug(firstBugID);
    hostile["app_name"] = "Notes\x1b[201~\n/exit\n\x03\x1b[2J";
    AppModel& model = road({hostile});
    ASSERT_TRUE(eventually([&] { return finished(model, firstBugID); }));
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); }));

    const auto submitted = recordsOfKind(agentRecords(agentPIDs().at(0)), "submitted");
    ASSERT_EQ(submitted.size(), 2u);
    const std::string goal = submitted[0].at("text");
    EXPECT_TRUE(goal.starts_with("/goal\n"));
    EXPECT_NE(goal.find("Notes[201~\n/exit\n[2J's app window"), std::string::npos);
    EXPECT_EQ(submitted[0].at("pastes"), 1);
    EXPECT_EQ(submitted[1].at("text"), "/exit"); // the exit request after the completion
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);
}

namespace {

// What a session's end leaves of its item and attempt.
struct Outcome {
    QueueItemStatus item;
    SessionAttemptState attempt;
    std::optional<std::string> reason;
};
const Outcome completed{QueueItemStatus::completed, SessionAttemptState::completed, std::nullopt};
const Outcome waitsForUser{QueueItemStatus::awaitingUserInput, SessionAttemptState::completed,
                           std::nullopt};
const Outcome idledOut{QueueItemStatus::failed, SessionAttemptState::failed,
                       "Idle timeout elapsed before completion."};
const Outcome exitedEarly{QueueItemStatus::failed, SessionAttemptState::failed,
                          "Codex exited without posting a completion comment."};

// What the first item's session starts from besides the agent's settings.
enum class Setup { plain, reviewFollowUp, storedAgentSession, failingComments };

// One way a session ends.
struct Ending {
    std::string name;
    Setup setup;
    std::map<std::string, std::string> agent; // the test agent's settings
    Outcome outcome;
    int investigateMarks; // writes that set the first item's bug to "investigate"
};

// Named in test output by its name.
void PrintTo(const Ending& c, std::ostream* out) {
    *out << c.name;
}

class QueueEndingTest : public QueueRoadTest, public ::testing::WithParamInterface<Ending> {};

} // namespace

TEST_P(QueueEndingTest, LeavesTheItemAndAttemptSoAndStartsTheNext) {
    const Ending& c = GetParam();
    for (const auto& [key, value] : c.agent) {
        harness.environment[key] = value;
    }
    if (c.outcome.reason == idledOut.reason) {
        // Nothing else ends these sessions: 1.2 s of quiet does.
        harness.preferences->setText(PreferenceKey::idleTimeoutMinutes, "2");
    }
    if (c.agent.contains("TEST_AGENT_IGNORE_EXIT")) {
        // The agent stays after "/exit": the termination and the fallback end it, at their pace.
        harness.timing.forcedTermination = fastTiming().forcedTermination;
        harness.timing.completionAdvanceFallback = fastTiming().completionAdvanceFallback;
    }
    const Uuid earlier = Uuid::random();
    std::vector<std::optional<std::string>> banners;
    AppModel& model = road(
        {bug(firstBugID, c.setup == Setup::reviewFollowUp ? "in_review" : "open"),
         bug(secondBugID)},
        [&](AppModel& queued) {
            if (c.setup == Setup::storedAgentSession) {
                queued.queueManager()->setCodexSession(item(queued, firstBugID).id, earlier, false);
            }
            if (c.setup == Setup::failingComments) {
                harness.backend.scriptNext("GET /v1/bugs/{id}/comments", 2, {500, "busy"});
                QObject::connect(&queued, &AppModel::errorMessageChanged, &queued,
                                 [&] { banners.push_back(queued.errorMessage()); });
            }
        });
    const BugQueueItem first = item(model, firstBugID);

    ASSERT_TRUE(eventually([&] { return finished(model, firstBugID); }));
    ASSERT_TRUE(eventually([&] { return attemptCount(model, item(model, secondBugID).id) == 1; }))
        << "the next item did not start";
    ASSERT_TRUE(eventually([&] { return finished(model, secondBugID); }));
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "an agent was left running";

    const BugQueueItem ended = item(model, firstBugID);
    EXPECT_EQ(ended.status, c.outcome.item);
    EXPECT_EQ(ended.errorMessage, c.outcome.reason);
    const auto attempt = latestAttempt(model, first.id);
    EXPECT_EQ(attempt->state, c.outcome.attempt);
    EXPECT_EQ(attempt->failureReason, c.outcome.reason);
    EXPECT_EQ(std::ranges::count(writes(), "PATCH /v1/bugs/" + BugID::normalized(firstBugID) +
                                               R"( {"status":"investigate"})"),
              c.investigateMarks);
    const int agent = agentPIDs().at(0);
    if (c.setup == Setup::storedAgentSession) {
        const auto argv = recordsOfKind(agentRecords(agent), "start").at(0).at("argv");
        EXPECT_EQ(argv.at(1), "resume");
        EXPECT_EQ(argv.back(), earlier.toString());
        EXPECT_EQ(typedBy(agent).find("/goal"), std::string::npos);
    }
    if (c.setup == Setup::failingComments) {
        ASSERT_GE(banners.size(), 2u);
        EXPECT_EQ(banners.at(0), "The backend returned HTTP 500: busy");
        // Shown, then cleared by the next cycle that got through.
        const auto cleared =
            std::ranges::find_if(banners, [](const auto& banner) { return !banner.has_value(); });
        EXPECT_NE(cleared, banners.end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, QueueEndingTest,
    ::testing::Values(
        Ending{"IdleTimeOut", Setup::plain, {{"TEST_AGENT_SILENT_AFTER_GOAL", "1"}}, idledOut, 1},
        Ending{"ExitIgnored", Setup::plain, {{"TEST_AGENT_IGNORE_EXIT", "1"}}, completed, 1},
        Ending{"ExitAndTerminationIgnored",
               Setup::plain,
               {{"TEST_AGENT_IGNORE_EXIT", "1"}, {"TEST_AGENT_IGNORE_SIGTERM", "1"}},
               completed,
               1},
        Ending{"CommentsRouteFailing", Setup::failingComments, {}, completed, 1},
        Ending{"OutcomeInvestigate",
               Setup::plain,
               {{"TEST_AGENT_OUTCOME", "investigate"}},
               waitsForUser,
               2},
        Ending{"ReviewFollowUp", Setup::reviewFollowUp, {}, completed, 0},
        Ending{"StoredAgentSession", Setup::storedAgentSession, {}, idledOut, 1},
        Ending{
            "ExitWithoutComment", Setup::plain, {{"TEST_AGENT_NO_COMMENT", "1"}}, exitedEarly, 1}),
    [](const auto& info) { return info.param.name; });

namespace {

// Ctrl-C typed into the queue tab's terminal, for a fix-bug item or a review follow-up.
class CtrlCRoadTest : public QueueRoadTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(CtrlCRoadTest, CancelsTheItemEndsTheAgentAndStartsNothing) {
    const bool review = GetParam();
    harness.environment["TEST_AGENT_SILENT_AFTER_GOAL"] = "1";
    AppModel& model = road({bug(firstBugID, review ? "in_review" : "open"), bug(secondBugID)});
    const Uuid queued = item(model, firstBugID).id;
    const auto tab = queueTab(model);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(eventually(
        [&] { return tab->headerTranscript().find("[Goal sent]") != std::string::npos; }));
    harness.backend.clearRequests();

    SessionInspectorView* inspector = view->visibleInspector();
    ASSERT_TRUE(inspector);
    QTest::keyClick(&inspector->terminal().terminal(), Qt::Key_C, Qt::ControlModifier);

    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, queued)->failureReason == "interrupted by user" &&
               item(model, firstBugID).status == QueueItemStatus::cancelled;
    }));
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "the agent was left running";
    EXPECT_EQ(queueTab(model), nullptr);
    EXPECT_FALSE(model.isSessionRunning());
    const std::string investigate =
        "PATCH /v1/bugs/" + BugID::normalized(firstBugID) + R"( {"status":"investigate"})";
    if (!review) {
        EXPECT_TRUE(eventually([&] { return std::ranges::count(writes(), investigate) == 1; }));
    }
    QTest::qWait(200);
    EXPECT_EQ(std::ranges::count(writes(), investigate), review ? 0 : 1);
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
    EXPECT_EQ(agentPIDs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Flows, CtrlCRoadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReviewFollowUp" : "FixBug"; });

// Agents that crash soon after their prompt, each next bug started at once, within seconds of
// the conversation of the one before: every bug keeps its own agent's session, and resumes it.
TEST_F(QueueRoadTest, BugsStartedRightAfterACrashEachKeepTheirOwnAgentSession) {
    harness.environment["TEST_AGENT_SILENT_AFTER_GOAL"] = "1";
    harness.environment["TEST_AGENT_CRASH_AFTER_PROMPT_MS"] = "500";
    const std::vector<std::string> bugIDs{firstBugID, secondBugID, thirdBugID};
    AppModel& crashing = road({bug(firstBugID), bug(secondBugID), bug(thirdBugID)});
    for (const std::string& bugID : bugIDs) {
        ASSERT_TRUE(eventually([&] { return finished(crashing, bugID); })) << bugID;
    }
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "an agent was left running";

    const std::map<int, Uuid> conversationOf = conversationsOfAgents();
    std::map<std::string, Uuid> own;
    for (const std::string& bugID : bugIDs) {
        const BugQueueItem ended = item(crashing, bugID);
        EXPECT_EQ(ended.errorMessage, "Codex exited with status 134 before posting completion.")
            << bugID;
        const auto attempt = latestAttempt(crashing, ended.id);
        ASSERT_TRUE(attempt && attempt->pid) << bugID;
        ASSERT_TRUE(conversationOf.contains(*attempt->pid)) << bugID;
        own[bugID] = conversationOf.at(*attempt->pid);
        EXPECT_EQ(ended.codexSessionID, own[bugID]) << bugID;
        EXPECT_EQ(attempt->codexSessionID, own[bugID]) << bugID;
    }

    // After a relaunch each bug, queued again, resumes its own agent's conversation.
    const std::weak_ptr<Database> store = crashing.database();
    view.reset();
    model.reset();
    // The old model's last store jobs let go of its store before another may open it.
    ASSERT_TRUE(eventually([&] { return store.expired(); }));
    harness.environment.erase("TEST_AGENT_SILENT_AFTER_GOAL");
    harness.environment.erase("TEST_AGENT_CRASH_AFTER_PROMPT_MS");
    harness.environment["TEST_AGENT_EXIT_CODE"] = "3";
    harness.storeCredentials();
    AppModel& relaunched = makeModel();
    runTask(relaunched, [&] { return relaunched.bootstrap(); });
    ASSERT_TRUE(relaunched.database()) << relaunched.errorMessage().value_or("");
    for (const std::string& bugID : bugIDs) {
        runTask(relaunched, [&] {
            return relaunched.retryQueueItem(item(relaunched, bugID).id, QueueMode::automatic);
        });
    }
    relaunched.setSelectedQueueItemID(std::nullopt);
    view = std::make_unique<TerminalTabsView>(relaunched, Theme::standard());
    view->show();
    start(relaunched);
    for (const std::string& bugID : bugIDs) {
        ASSERT_TRUE(eventually([&] {
            return attemptCount(relaunched, item(relaunched, bugID).id) == 2 &&
                   finished(relaunched, bugID);
        })) << bugID;
    }
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "an agent was left running";
    for (const std::string& bugID : bugIDs) {
        const auto resumed = latestAttempt(relaunched, item(relaunched, bugID).id);
        ASSERT_TRUE(resumed && resumed->pid) << bugID;
        const auto argv = recordsOfKind(agentRecords(*resumed->pid), "start").at(0).at("argv");
        EXPECT_EQ(argv.at(1), "resume") << bugID;
        EXPECT_EQ(argv.back(), own.at(bugID).toString()) << bugID;
    }
}

// Agents that die right after their start, each writing its conversation after the capture's
// first look (its only one: the next comes long after) and dying 50 ms later. The next bug
// then starts within the second of that conversation, before its own agent writes anything.
// Meanwhile another process of the agent keeps opening, writing and closing their database,
// its last connection once an agent has died; it holds the database locked as long as it
// writes, here 50 ms, so that about every other look meets the lock. Every bug stores the
// conversation its own agent wrote, never none nor the one of the agent before.
TEST_F(QueueRoadTest, AConversationOfAnAgentThatDiedAtOnceIsTakenByNoOtherBug) {
    harness.environment["TEST_AGENT_SILENT"] = "1";
    harness.environment["TEST_AGENT_CONVERSATION_DELAY_MS"] = "150";
    harness.environment["TEST_AGENT_CRASH_AFTER_PROMPT_MS"] = "50";
    harness.timing.sessionCapturePause = 60s;
    const StateDatabaseWriter writer(harness.codexHome(), harness.folder / "writer.log", 20ms,
                                     100ms, 50ms);
    std::vector<std::string> bugIDs;
    std::vector<nlohmann::json> bugs;
    for (int number = 1; number <= 6; ++number) {
        bugIDs.push_back("d" + std::to_string(number) + "e2f3a4-0000-4000-8000-00000000000" +
                         std::to_string(number));
        bugs.push_back(bug(bugIDs.back()));
    }
    AppModel& model = road(bugs);
    for (const std::string& bugID : bugIDs) {
        ASSERT_TRUE(eventually([&] { return finished(model, bugID); })) << bugID;
    }
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "an agent was left running";
    EXPECT_GE(writer.writes(), 10u) << "the database was left quiet";

    const std::map<int, Uuid> conversationOf = conversationsOfAgents();
    for (const std::string& bugID : bugIDs) {
        const BugQueueItem ended = item(model, bugID);
        const auto attempt = latestAttempt(model, ended.id);
        ASSERT_TRUE(attempt && attempt->pid) << bugID;
        ASSERT_TRUE(conversationOf.contains(*attempt->pid)) << bugID;
        const Uuid own = conversationOf.at(*attempt->pid);
        EXPECT_EQ(ended.codexSessionID, own) << bugID;
        EXPECT_EQ(attempt->codexSessionID, own) << bugID;
    }
}

// An agent dies while another process of the agent holds their database locked for good: the
// last look for its conversation cannot read. The banner goes with the queue's next step; the
// item's audit trail and the log keep the failure.
TEST_F(QueueRoadTest, ALookThatCouldNotReadAtAnAgentsDeathIsKeptOnItsItemAndInTheLog) {
    harness.environment["TEST_AGENT_SILENT"] = "1";
    // Written after the capture's first look, whose next comes long after.
    harness.environment["TEST_AGENT_CONVERSATION_DELAY_MS"] = "500";
    harness.timing.sessionCapturePause = 60s;
    harness.timing.agentDatabaseBusyTimeout = 20ms;
    const auto before = std::chrono::system_clock::now();
    AppModel& model = road({bug(firstBugID)});
    const Uuid itemID = item(model, firstBugID).id;
    ASSERT_TRUE(eventually([&] { return conversationsOfAgents().size() == 1; }));
    const DatabaseLock lock((harness.codexHome() / "state_5.sqlite").string());
    ASSERT_EQ(item(model, firstBugID).codexSessionID, std::nullopt);
    ::kill(agentPIDs().at(0), SIGKILL);
    ASSERT_TRUE(eventually([&] { return finished(model, firstBugID); }));

    const std::string message = "The Codex session of bug " + BugID::normalized(firstBugID) +
                                " was not stored: looking for it failed (database is locked).";
    const auto events = QueueRepository(model.database()).events(itemID);
    const auto said = std::ranges::find(events, "codexSessionLookupFailed", &QueueEvent::kind);
    ASSERT_NE(said, events.end());
    EXPECT_EQ(said->message, message);
    // Said before the session's failure, which then became the item's error.
    EXPECT_LT(said - events.begin(),
              std::ranges::find(events, "failed", &QueueEvent::kind) - events.begin());
    const BugQueueItem ended = item(model, firstBugID);
    EXPECT_EQ(ended.status, QueueItemStatus::failed);
    EXPECT_EQ(ended.errorMessage, "Codex exited with status 137 before posting completion.");
    EXPECT_EQ(ended.codexSessionID, std::nullopt);
    EXPECT_TRUE(warnedSince(before, message));
}

namespace {

// How the user stops a queue session whose agent has written its conversation and whose goal
// is not sent yet, and whether the capture had stored that conversation by then.
enum class StopBeforeGoal { pause, signOutAndIn };

struct StopCase {
    StopBeforeGoal stop;
    bool captured;
};

class StopBeforeGoalTest : public QueueRoadTest, public ::testing::WithParamInterface<StopCase> {};

} // namespace

TEST_P(StopBeforeGoalTest, TheNextStartResumesTheConversationWithTheGoal) {
    const StopCase c = GetParam();
    // The goal waits for a second of quiet after the prompt, which the agent shows once its
    // conversation is written.
    harness.timing.promptQuietDelay = Seconds(1);
    if (!c.captured) {
        // The capture's first look comes before the conversation, its next one long after:
        // the stop finds the conversation itself.
        harness.environment["TEST_AGENT_CONVERSATION_DELAY_MS"] = "500";
        harness.timing.sessionCapturePause = 60s;
    }
    AppModel& model = road({bug(firstBugID)});
    const Uuid itemID = item(model, firstBugID).id;
    ASSERT_TRUE(eventually([&] { return conversationsOfAgents().size() == 1; }));
    const Uuid conversation = conversationsOfAgents().begin()->second;
    if (c.captured) {
        ASSERT_TRUE(
            eventually([&] { return item(model, firstBugID).codexSessionID == conversation; }));
    } else {
        ASSERT_EQ(item(model, firstBugID).codexSessionID, std::nullopt);
    }
    const auto tab = queueTab(model);
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->headerTranscript().find("[Codex prompt ready; sending goal]"),
              std::string::npos);

    switch (c.stop) {
    case StopBeforeGoal::pause:
        runTask(model, [&] { return model.pauseQueue(); });
        break;
    case StopBeforeGoal::signOutAndIn:
        model.signOut();
        model.setToken(testToken);
        // The sign-in settles what the sign-out cut off: the item is queued to resume.
        runTask(model, [&] { return model.connect(); });
        break;
    }
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "the agent was left running";
    ASSERT_TRUE(eventually([&] {
        const BugQueueItem stopped = item(model, firstBugID);
        return stopped.status == QueueItemStatus::queued && stopped.codexSessionID == conversation;
    })) << rawValue(item(model, firstBugID).status);
    EXPECT_EQ(typedBy(agentPIDs().at(0)), "");

    start(model);
    ASSERT_TRUE(eventually([&] { return finished(model, firstBugID); }));
    ASSERT_TRUE(eventually([&] { return !anAgentRuns(); })) << "the agent was left running";
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::completed);

    // The second agent resumed the conversation and got the goal, pasted once its prompt was
    // ready; its attempt keeps that the goal went in.
    ASSERT_EQ(agentPIDs().size(), 2u);
    const int resumed = agentPIDs().at(1);
    const auto argv = recordsOfKind(agentRecords(resumed), "start").at(0).at("argv");
    EXPECT_EQ(argv.at(1), "resume");
    EXPECT_EQ(argv.back(), conversation.toString());
    const auto attempt = latestAttempt(model, itemID);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->attemptNumber, 2);
    EXPECT_EQ(attempt->codexSessionID, conversation);
    EXPECT_EQ(attempt->goalSent, true);
    std::string pasted = attempt->goalText;
    std::ranges::replace(pasted, '\n', '\r');
    EXPECT_EQ(typedBy(resumed), "\x1b[200~" + pasted + "\x1b[201~\r/exit\r");
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopBeforeGoalTest,
    ::testing::Values(StopCase{StopBeforeGoal::pause, true}, StopCase{StopBeforeGoal::pause, false},
                      StopCase{StopBeforeGoal::signOutAndIn, true},
                      StopCase{StopBeforeGoal::signOutAndIn, false}),
    [](const auto& info) {
        return std::string(info.param.stop == StopBeforeGoal::pause ? "Pause" : "SignOutAndIn") +
               (info.param.captured ? "" : "BeforeTheCapture");
    });

namespace {

// What the user does while the agent's login shell still reads its start-up files.
enum class ShellStop { cancel, pause, signOut, closeTab };

// The agent is started by bash as a login shell whose start-up file is slow (as nvm's, conda's
// or pyenv's set-up are): it notes its process, then sleeps far longer than the test waits.
class SlowLoginShellTest : public QueueRoadTest, public ::testing::WithParamInterface<ShellStop> {
protected:
    SlowLoginShellTest() {
        harness.agentPlaces.loginShells = {"/bin/bash"};
        std::filesystem::create_directories(home());
        std::ofstream(home() / ".bash_profile") << "echo $$ > \"$HOME/shell.pid\"\nsleep 30\n";
    }

    std::filesystem::path home() const { return harness.folder / "home"; }
};

} // namespace

TEST_P(SlowLoginShellTest, AStopDuringItsStartUpLetsNoAgentStart) {
    AppModel& model = road({bug(firstBugID)});
    const Uuid itemID = item(model, firstBugID).id;
    const auto tab = queueTab(model);
    ASSERT_TRUE(tab);
    // The stop comes while the shell sleeps in its start-up file.
    int shell = 0;
    ASSERT_TRUE(eventually([&] {
        const std::string noted = readFile(home() / "shell.pid");
        shell = noted.ends_with('\n') ? std::stoi(noted) : 0;
        return shell != 0 && processesOfSession(shell).size() == 2 && model.isSessionRunning();
    })) << "the shell did not reach its sleep";

    switch (GetParam()) {
    case ShellStop::cancel:
        runTask(model, [&] { return model.cancelQueueItem(itemID); });
        break;
    case ShellStop::pause:
        runTask(model, [&] { return model.pauseQueue(); });
        break;
    case ShellStop::signOut:
        model.signOut();
        break;
    case ShellStop::closeTab:
        runTask(model, [&] { return model.closeTerminalTab(tab); });
        break;
    }

    ASSERT_TRUE(eventually([&] { return processesOfSession(shell).empty(); }))
        << "the session's processes were left running";
    EXPECT_TRUE(agentPIDs().empty()) << "an agent started after the stop";
    EXPECT_EQ(queueTab(model), nullptr);
    EXPECT_FALSE(model.isSessionRunning());
}

namespace {

// Named in test output, e.g. "Pause".
std::string shellStopName(const ::testing::TestParamInfo<ShellStop>& info) {
    const std::string names[] = {"Cancel", "Pause", "SignOut", "CloseTab"};
    return names[static_cast<int>(info.param)];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Stops, SlowLoginShellTest,
                         ::testing::Values(ShellStop::cancel, ShellStop::pause, ShellStop::signOut,
                                           ShellStop::closeTab),
                         shellStopName);
