#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Common/BoundedProcess.h"
#include "Common/ProcessTable.h"
#include "Common/Spawn.h"
#include "Store/Database.h"
#include "Store/FileLocations.h"
#include "Store/QueueRepository.h"
#include "Store/SessionAttemptRepository.h"
#include "Support/DaemonOnPID.h"
#include "Support/GitSandbox.h"
#include "Support/OutsideProcess.h"
#include "Support/TestAgent.h"
#include "Support/TestBackendProgram.h"
#include "test_backend/TestBackendProcess.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

extern char** environ;

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const std::string crashedBugID = "c4a5b6c7-0000-4000-8000-000000000001";

// Where the driver is killed on the road, what the agent does until then, and how the next
// launch must leave the item and its attempt.
struct Crash {
    std::string name;
    std::string point;
    std::map<std::string, std::string> agent; // the test agent's settings
    bool waitForTheComment = false;           // killed once the agent's comment is posted
    QueueItemStatus settled;
    SessionAttemptState attempt;
    std::optional<std::string> reason = std::nullopt;
    bool movedToInvestigate = false;
    bool agentStarted = true;
};

void PrintTo(const Crash& c, std::ostream* out) {
    *out << c.name;
}

// The application's model, run by the crash driver over the test's folders, against the test
// backend as a program of its own (it lives on through the kill), with the test agent as the
// agent on a real clone.
class CrashRoadTest : public AppTest {
protected:
    void SetUp() override {
        git.makeOriginAndClone();
        const nlohmann::json seed = {
            {"token", testToken},
            {"apps",
             {{{"id", testAppID},
               {"bundle_id", "com.example.notes"},
               {"name", "Notes"},
               {"open_count", 1}}}},
            {"bugs", {bugJSON(crashedBugID, "open", "2026-03-01T10:00:00Z")}}};
        backend = std::make_unique<TestBackendProcess>(testBackendPath(), seed);
    }

    void TearDown() override {
        if (driver > 0) {
            ::kill(driver, SIGKILL);
            ::waitpid(driver, nullptr, 0);
        }
        killLoggedProcesses(agentLog());
        AppTest::TearDown();
    }

    std::vector<std::string> environment(const std::map<std::string, std::string>& extra) const {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto equals = text.find('='); equals != std::string::npos) {
                variables[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        variables["BRAVIK_OSTREL_HOME"] = (git / "data").string();
        variables["CODEX_HOME"] = (git / "codex").string();
        variables["PATH"] = "/usr/bin:/bin";
        variables["TEST_AGENT_LOG"] = agentLog().string();
        variables["TEST_AGENT_BACKEND_URL"] = backend->baseURL();
        variables["TEST_AGENT_COMMENT_DELAY_MS"] = "20";
        for (const auto& [name, value] : extra) {
            variables[name] = value;
        }
        std::vector<std::string> texts;
        for (const auto& [name, value] : variables) {
            texts.push_back(name + "=" + value);
        }
        return texts;
    }

    // Starts the road, to be held at the point; its output goes to a file, read as it grows.
    void startRoad(const std::string& point, const std::map<std::string, std::string>& agent) {
        std::vector<std::string> arguments = {OSTREL_CRASH_DRIVER_PATH, "road",
                                              backend->baseURL(),       git.work().string(),
                                              testAgentPath(),          point};
        std::vector<std::string> variables = environment(agent);
        SpawnFileActions actions;
        posix_spawn_file_actions_addopen(&actions.value, 1, roadOutput().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions.value, 1, 2);
        ASSERT_EQ(::posix_spawn(&driver, arguments[0].c_str(), &actions.value, nullptr,
                                nullTerminated(arguments).data(), nullTerminated(variables).data()),
                  0);
    }

    // `mode` is the driver's: "launch", or "launch-until-open".
    BoundedProcessResult launchAgain(const std::string& mode = "launch") const {
        BoundedProcessOptions options;
        options.executable = OSTREL_CRASH_DRIVER_PATH;
        options.arguments = {mode, backend->baseURL()};
        options.environment = environment({});
        options.timeLimit = 60s;
        return runBoundedProcess(options);
    }

    std::string roadOutput() const { return (git / "road.out").string(); }
    std::filesystem::path agentLog() const { return git / "agent.log"; }
    std::vector<int> agentPIDs() const {
        std::vector<int> pids;
        for (const auto& start : recordsOfKind(readTestAgentLog(agentLog()), "start")) {
            pids.push_back(start.at("pid").get<int>());
        }
        return pids;
    }
    std::shared_ptr<Database> store() const {
        return std::make_shared<Database>((git / "data" / "queue.sqlite").string());
    }
    // The first attempt's record of its agent.
    std::filesystem::path agentRecord() const {
        const Uuid itemID =
            QueueRepository(store()).item(BugID::normalized(crashedBugID)).value().id;
        return FileLocations::sessionAttemptDirectory(git / "data", itemID, 1) /
               "agent-process.json";
    }

    GitSandbox git;
    std::unique_ptr<TestBackendProcess> backend;
    // Waits until the road holds at the point.
    bool heldAt(const std::string& point) const {
        return waitUntil(
            [&] { return readFile(roadOutput()).find("held " + point) != std::string::npos; }, 60s);
    }
    void killDriver() {
        ::kill(driver, SIGKILL);
        ::waitpid(driver, nullptr, 0);
        driver = -1;
    }
    // Holds the road while its agent works and kills it once the agent's child that ignores the
    // hang-up runs, the agent's conversation is written (so that the launch finds the attempt
    // resumable) and the record has seen the session since the child started, as the run does
    // while its agent runs, though its GUI is held. Sets `agentStart` and `leftover`.
    void killWhileTheAgentsChildRuns() {
        startRoad("running", {{"TEST_AGENT_NOHUP_CHILD", "1"}, {"TEST_AGENT_NO_PROMPT", "1"}});
        ASSERT_TRUE(heldAt("running")) << readFile(roadOutput());
        std::vector<nlohmann::json> children;
        ASSERT_TRUE(waitUntil([&] {
            const auto records = readTestAgentLog(agentLog());
            children = recordsOfKind(records, "grandchild");
            return !children.empty() && !recordsOfKind(records, "thread").empty();
        }));
        agentStart = recordsOfKind(readTestAgentLog(agentLog()), "start").front();
        leftover = children.front().at("child");
        const auto childStarted = readProcess(leftover).value().startTime;
        ASSERT_TRUE(waitUntil([&] {
            const auto record = nlohmann::json::parse(readFile(agentRecord()), nullptr, false);
            return record.is_object() &&
                   record.value("sessionSeenAt", std::uint64_t{0}) > childStarted;
        }));
        killDriver();
        EXPECT_TRUE(waitUntil([&] { return processEnded(agentStart.at("pid").get<int>()); }, 5s));
        EXPECT_FALSE(processEnded(leftover));
    }

    pid_t driver = -1;
    nlohmann::json agentStart; // the agent's "start" record
    int leftover = -1;         // the agent's child
};

class CrashTest : public CrashRoadTest, public ::testing::WithParamInterface<Crash> {};

} // namespace

TEST_P(CrashTest, TheNextLaunchSettlesTheItemAndKeepsWhatTheRunLeft) {
    const Crash& c = GetParam();
    startRoad(c.point, c.agent);
    ASSERT_TRUE(heldAt(c.point)) << readFile(roadOutput());
    if (c.waitForTheComment) {
        backend->waitForPrintedRequests("POST /v1/bugs/{id}/comments", 1, 60s);
    }
    killDriver();

    // No agent outlives the program by long.
    const std::vector<int> agents = agentPIDs();
    EXPECT_EQ(agents.empty(), !c.agentStarted);
    for (const int pid : agents) {
        EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }, 5s)) << "agent " << pid;
    }

    // What the run left, before the launch.
    const auto before = store();
    const BugQueueItem left = QueueRepository(before).item(BugID::normalized(crashedBugID)).value();
    const std::vector<QueueEvent> eventsLeft = QueueRepository(before).events(left.id);
    const SessionAttemptRecord attemptLeft =
        SessionAttemptRepository(before).latestAttempt(left.id).value();
    const auto attemptFolder = git / "data" / "sessions" / left.id.toString() / "attempts" / "001";
    backend->clearRequests();

    const BoundedProcessResult launched = launchAgain();
    ASSERT_EQ(launched.ending, BoundedProcessResult::Ending::exited) << launched.output;
    EXPECT_EQ(exitStatus(launched.waitStatus), 0) << launched.output;
    EXPECT_NE(launched.output.find("launched \n"), std::string::npos) << launched.output;

    const auto after = store();
    const BugQueueItem settled = QueueRepository(after).item(left.id).value();
    EXPECT_EQ(settled.status, c.settled);
    const std::vector<QueueEvent> events = QueueRepository(after).events(left.id);
    ASSERT_GE(events.size(), eventsLeft.size());
    EXPECT_TRUE(std::equal(eventsLeft.begin(), eventsLeft.end(), events.begin()));
    EXPECT_EQ(SessionAttemptRepository(after).nextAttemptNumber(left.id), 2);
    const SessionAttemptRecord attempt =
        SessionAttemptRepository(after).latestAttempt(left.id).value();
    EXPECT_EQ(attempt.id, attemptLeft.id);
    EXPECT_EQ(attempt.state, c.attempt);
    EXPECT_EQ(attempt.failureReason, c.reason);
    EXPECT_TRUE(std::filesystem::exists(attemptFolder / "metadata.json"));
    EXPECT_FALSE(std::filesystem::exists(agentRecord()));
    if (c.agentStarted) {
        EXPECT_TRUE(std::filesystem::exists(attemptFolder / "transcript.txt"));
        EXPECT_TRUE(std::filesystem::exists(attemptFolder / "transcript.ansi"));
    }
    // The launch's own writes: the bug back to "investigate" where the table says so.
    std::vector<std::string> writes;
    for (const nlohmann::json& request : backend->requests()) {
        if (request.at("method") != "GET") {
            writes.push_back(request.at("route").get<std::string>());
        }
    }
    EXPECT_EQ(writes, c.movedToInvestigate ? std::vector<std::string>{"PATCH /v1/bugs/{id}"}
                                           : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    KilledOnTheRoad, CrashTest,
    ::testing::Values(
        Crash{"AfterStartingCodex",
              "startingCodex",
              {},
              false,
              QueueItemStatus::failed,
              SessionAttemptState::failed,
              "interrupted",
              false,
              false},
        // The agent's thread is in its state database: the next start resumes it.
        Crash{"AfterTheGoal",
              "goalSent",
              {{"TEST_AGENT_COMMENT_DELAY_MS", "600000"}},
              false,
              QueueItemStatus::queued,
              SessionAttemptState::failed,
              "interrupted; resumable"},
        Crash{"AfterTheAgentsComment",
              "goalSent",
              {},
              true,
              QueueItemStatus::completed,
              SessionAttemptState::completed},
        // The attempt marked, the item not: the comment says the agent asked the user.
        Crash{"BetweenAttemptAndItem",
              "attemptCompleted",
              {{"TEST_AGENT_OUTCOME", "investigate"}},
              false,
              QueueItemStatus::awaitingUserInput,
              SessionAttemptState::completed,
              std::nullopt,
              true},
        Crash{"AfterCodexCompleted",
              "codexCompleted",
              {},
              false,
              QueueItemStatus::completed,
              SessionAttemptState::completed},
        Crash{"AfterExit130WasStored",
              "exitStored",
              {{"TEST_AGENT_EXIT_CODE", "130"}},
              false,
              QueueItemStatus::cancelled,
              SessionAttemptState::exited,
              std::nullopt,
              true}),
    [](const auto& info) { return info.param.name; });

namespace {

// Where the driver is killed after the agent wrote its conversation and before its goal (its
// agent never shows a prompt), and what the agent does until then.
struct CutOff {
    std::string name;
    std::string point;
    std::map<std::string, std::string> agent;
    bool captured; // the conversation was stored before the kill
};

void PrintTo(const CutOff& c, std::ostream* out) {
    *out << c.name;
}

class CutOffBeforeGoalTest : public CrashRoadTest, public ::testing::WithParamInterface<CutOff> {};

} // namespace

// The next launch queues the item to resume, and its start resumes the conversation with the
// goal.
TEST_P(CutOffBeforeGoalTest, TheConversationGetsItsGoalFromTheNextLaunch) {
    const CutOff& c = GetParam();
    startRoad(c.point, c.agent);
    ASSERT_TRUE(heldAt(c.point)) << readFile(roadOutput());
    const auto written = [&] {
        return recordsOfKind(readTestAgentLog(agentLog()), "thread");
    };
    ASSERT_TRUE(waitUntil([&] { return written().size() == 1; }, 60s));
    killDriver();
    const std::vector<int> cutOff = agentPIDs();
    ASSERT_EQ(cutOff.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return processEnded(cutOff.at(0)); }, 5s));
    const std::string shortID = BugID::normalized(crashedBugID);
    const auto conversation = Uuid::parse(written().at(0).at("id").get<std::string>());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(QueueRepository(store()).item(shortID).value().codexSessionID,
              c.captured ? conversation : std::nullopt);

    startRoad("goalSent", {});
    ASSERT_TRUE(heldAt("goalSent")) << readFile(roadOutput());
    const Uuid itemID = QueueRepository(store()).item(shortID).value().id;
    const SessionAttemptRecord resumed =
        SessionAttemptRepository(store()).latestAttempt(itemID).value();
    EXPECT_EQ(resumed.attemptNumber, 2);
    EXPECT_EQ(resumed.codexSessionID, conversation);
    EXPECT_EQ(resumed.goalSent, true);
    const std::vector<int> agents = agentPIDs();
    ASSERT_EQ(agents.size(), 2u);
    const auto ofAgent = [&](const std::string& kind) {
        std::vector<nlohmann::json> found;
        for (const auto& record : recordsOfKind(readTestAgentLog(agentLog()), kind)) {
            if (record.at("pid") == agents.at(1)) {
                found.push_back(record);
            }
        }
        return found;
    };
    const auto argv = ofAgent("start").at(0).at("argv");
    EXPECT_EQ(argv.at(1), "resume");
    EXPECT_EQ(argv.back(), conversation->toString());
    ASSERT_TRUE(waitUntil([&] { return !ofAgent("submitted").empty(); }));
    const auto submitted = ofAgent("submitted").at(0);
    EXPECT_EQ(submitted.at("text"), resumed.goalText);
    EXPECT_EQ(submitted.at("pastes"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    KilledBeforeTheGoal, CutOffBeforeGoalTest,
    ::testing::Values(CutOff{"OnceTheConversationIsStored",
                             "agentSessionStored",
                             {{"TEST_AGENT_NO_PROMPT", "1"}},
                             true},
                      // Held before the conversation is written: the launch finds it.
                      CutOff{"BeforeTheCaptureFoundIt",
                             "running",
                             {{"TEST_AGENT_NO_PROMPT", "1"},
                              {"TEST_AGENT_CONVERSATION_DELAY_MS", "1000"}},
                             false}),
    [](const auto& info) { return info.param.name; });

// Killed outright while its agent works, the run leaves the agent's child that ignores the
// hang-up running in the worktree; the next launch ends it before it queues the item to resume,
// and leaves the user's own process in the worktree alone.
TEST_F(CrashRoadTest, TheNextLaunchEndsWhatTheKilledRunLeftOfTheAgentsSession) {
    ASSERT_NO_FATAL_FAILURE(killWhileTheAgentsChildRuns());
    const int agent = agentStart.at("pid");
    const OutsideProcess user(agentStart.at("cwd").get<std::string>());

    const BoundedProcessResult launched = launchAgain();
    ASSERT_EQ(launched.ending, BoundedProcessResult::Ending::exited) << launched.output;
    EXPECT_NE(launched.output.find("launched \n"), std::string::npos) << launched.output;
    EXPECT_TRUE(waitUntil([&] { return processesOfSession(agent).empty(); }, 5s))
        << "the agent's child runs on";
    EXPECT_TRUE(user.isRunning());
    EXPECT_EQ(QueueRepository(store()).item(BugID::normalized(crashedBugID)).value().status,
              QueueItemStatus::queued);
    EXPECT_FALSE(std::filesystem::exists(agentRecord()));
}

// The killed run's agent ended on the hang-up and left nothing; its pid then passed to a
// process that started a daemon the classic way (setsid, fork, exit), so that the daemon
// carries the agent's pid as its session id. The next launch leaves the daemon alone, and
// removes the record so that no later launch reads it again.
TEST_F(CrashRoadTest, TheNextLaunchLeavesADaemonOnThePidOfTheKilledRunsAgent) {
    startRoad("running", {{"TEST_AGENT_NO_PROMPT", "1"}});
    ASSERT_TRUE(heldAt("running")) << readFile(roadOutput());
    ASSERT_TRUE(
        waitUntil([&] { return !agentPIDs().empty() && std::filesystem::exists(agentRecord()); }));
    const int agent = agentPIDs().at(0);
    killDriver();
    const auto daemon = DaemonOnPID::place(agent);
    ASSERT_TRUE(daemon);

    const BoundedProcessResult launched = launchAgain();
    ASSERT_EQ(launched.ending, BoundedProcessResult::Ending::exited) << launched.output;
    EXPECT_NE(launched.output.find("launched \n"), std::string::npos) << launched.output;
    EXPECT_TRUE(daemon->isRunning());
    EXPECT_FALSE(std::filesystem::exists(agentRecord()));
}

// A FIFO in the record's place names no agent: the launch neither waits on it nor kills
// anything by it, and settles the item.
TEST_F(CrashRoadTest, TheNextLaunchSettlesAnItemWhoseRecordIsAFIFO) {
    startRoad("running", {{"TEST_AGENT_NO_PROMPT", "1"}});
    ASSERT_TRUE(heldAt("running")) << readFile(roadOutput());
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(agentRecord()); }));
    killDriver();
    std::filesystem::remove(agentRecord());
    ASSERT_EQ(::mkfifo(agentRecord().c_str(), 0600), 0);

    const BoundedProcessResult launched = launchAgain();
    ASSERT_EQ(launched.ending, BoundedProcessResult::Ending::exited) << launched.output;
    EXPECT_NE(launched.output.find("launched \n"), std::string::npos) << launched.output;
    EXPECT_NE(launched.output.find("is not a regular file"), std::string::npos) << launched.output;
    const QueueItemStatus settled =
        QueueRepository(store()).item(BugID::normalized(crashedBugID)).value().status;
    EXPECT_TRUE(settled == QueueItemStatus::queued || settled == QueueItemStatus::failed)
        << rawValue(settled);
    EXPECT_FALSE(std::filesystem::exists(agentRecord()));
}

// Another connection holds the store through the launch after a crash, longer than the store
// waits for a lock: the launch cannot settle the item then, and does once the store opens,
// ending first what the killed run left of the agent's session.
TEST_F(CrashRoadTest, ALaunchThatFindsTheStoreHeldSettlesTheItemOnceTheStoreOpens) {
    ASSERT_NO_FATAL_FAILURE(killWhileTheAgentsChildRuns());
    const int agent = agentStart.at("pid");
    Database holder((git / "data" / "queue.sqlite").string());
    holder.execute("BEGIN EXCLUSIVE");
    backend->clearRequests();

    auto launching =
        std::async(std::launch::async, [this] { return launchAgain("launch-until-open"); });
    // The launch's refresh asks for the apps once its own try at the store has failed too.
    const bool refreshed = waitUntil([&] {
        const auto requests = backend->requests();
        return std::ranges::any_of(requests, [](const nlohmann::json& request) {
            return request.at("route") == "GET /v1/apps";
        });
    });
    holder.execute("ROLLBACK");
    ASSERT_TRUE(refreshed);
    const BoundedProcessResult launched = launching.get();
    ASSERT_EQ(launched.ending, BoundedProcessResult::Ending::exited) << launched.output;
    EXPECT_NE(launched.output.find("launched \n"), std::string::npos) << launched.output;
    EXPECT_TRUE(waitUntil([&] { return processesOfSession(agent).empty(); }, 5s))
        << "the agent's child runs on";
    EXPECT_EQ(QueueRepository(store()).item(BugID::normalized(crashedBugID)).value().status,
              QueueItemStatus::queued);
    EXPECT_FALSE(std::filesystem::exists(agentRecord()));
}
