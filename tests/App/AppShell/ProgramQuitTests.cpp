#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Backend/KeychainStore.h"
#include "Common/Spawn.h"
#include "QueueSession/AgentProcessFile.h"
#include "Runtime/InstanceLock.h"
#include "Runtime/Preferences.h"
#include "Store/Database.h"
#include "Store/MappingRepository.h"
#include "Store/Migrations.h"
#include "Store/QueueRepository.h"
#include "Support/DaemonOnPID.h"
#include "Support/GitSandbox.h"
#include "Support/OutsideProcess.h"
#include "Support/TestAgent.h"
#include "Support/TestBackendProgram.h"
#include "test_backend/TestBackendProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>

extern char** environ;

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* heldRoute = "GET /v1/apps";

bool hasRoute(const std::vector<nlohmann::json>& requests) {
    return std::any_of(requests.begin(), requests.end(), [](const nlohmann::json& request) {
        return request.value("route", "") == heldRoute;
    });
}

// The program itself, offscreen over the test's folders, signed in to the test backend (as a
// program of its own) through the keyring.
class ProgramQuitTest : public AppTest {
protected:
    void SetUp() override {
        const nlohmann::json seed = {{"token", testToken},
                                     {"apps",
                                      {{{"id", testAppID},
                                        {"bundle_id", "com.example.notes"},
                                        {"name", "Notes"},
                                        {"open_count", 0}}}},
                                     {"bugs", nlohmann::json::array()}};
        backend = std::make_unique<TestBackendProcess>(testBackendPath(), seed);
        keychain.saveToken(testToken, backend->baseURL());
        preferences().setText(PreferenceKey::backendBaseURL, backend->baseURL());
    }

    Preferences preferences() const {
        return Preferences(QString::fromStdString(
            (folder / "config" / "BravikOstrel" / "BravikOstrel.ini").string()));
    }

    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        killLoggedProcesses(agentLog());
        keychain.deleteToken(backend->baseURL());
        AppTest::TearDown();
    }

    void start() { program = spawnProgram(output()); }

    // The program with its output to the file, and the variables besides the test's folders.
    pid_t spawnProgram(const std::string& outputPath,
                       const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> variables = extra;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto equals = text.find('='); equals != std::string::npos) {
                variables.emplace(text.substr(0, equals), text.substr(equals + 1));
            }
        }
        variables["QT_QPA_PLATFORM"] = "offscreen";
        variables["BRAVIK_OSTREL_HOME"] = dataFolder.string();
        variables["XDG_CONFIG_HOME"] = (folder / "config").string();
        variables["XDG_DATA_HOME"] = (folder / "share").string();
        variables["CODEX_HOME"] = (folder / "codex").string();
        std::vector<std::string> environment;
        for (const auto& [name, value] : variables) {
            environment.push_back(name + "=" + value);
        }
        std::vector<std::string> arguments = {OSTREL_PROGRAM_PATH};
        SpawnFileActions actions;
        posix_spawn_file_actions_addopen(&actions.value, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions.value, 1, 2);
        pid_t spawned = -1;
        EXPECT_EQ(::posix_spawn(&spawned, arguments[0].c_str(), &actions.value, nullptr,
                                nullTerminated(arguments).data(),
                                nullTerminated(environment).data()),
                  0);
        return spawned;
    }

    // The exit status of a second start, which must end by itself.
    std::optional<int> secondStart(const std::string& outputPath,
                                   const std::map<std::string, std::string>& extra = {}) {
        const pid_t second = spawnProgram(outputPath, extra);
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 30s)) {
            ::kill(second, SIGKILL);
            ::waitpid(second, nullptr, 0);
            return std::nullopt;
        }
        return exitStatus(status);
    }

    std::string output() const { return (folder / "program.out").string(); }

    // One bug in the automatic queue, of the app mapped to a real repository, and the test
    // agent as the agent. Gives the item's first attempt folder.
    std::filesystem::path queueOneBug() {
        const std::string bugID = "a1b2c3d4-0000-4000-8000-000000000001";
        backend->addBug(bugJSON(bugID, "open", "2026-03-01T10:00:00Z"));
        git.emplace();
        git->makeOriginAndClone();
        preferences().setText(PreferenceKey::codexPath, testAgentPath());

        std::filesystem::create_directories(dataFolder);
        const auto database =
            Migrations::openStore(FileLocations::databasePath(dataFolder).string());
        MappingRepository(database).upsert(AppMapping{"com.example.notes", Uuid::parse(testAppID),
                                                      "Notes", git->work().string(), std::nullopt,
                                                      "main", ""});
        BugQueueItem item;
        item.id = Uuid::random();
        item.bugID = BugID::normalized(bugID);
        item.appID = *Uuid::parse(testAppID);
        item.appName = "Notes";
        item.bundleID = "com.example.notes";
        item.title = "A bug";
        item.bugURL = backend->baseURL() + "/v1/bugs/view/" + item.bugID;
        item.createdAt = item.addedAt = std::chrono::system_clock::now();
        QueueRepository(database).insert(item);
        return FileLocations::sessionAttemptDirectory(dataFolder, item.id, 1);
    }

    // The program, which starts the queue once the bugs are listed (through the tests' seam)
    // and the agent through bash as a login shell. The agent's settings come through the
    // program's environment, which it inherits; its copy of what it printed is `agentWritten`.
    void startWithQueue(const std::map<std::string, std::string>& agent) {
        std::map<std::string, std::string> variables = agent;
        variables["BRAVIK_OSTREL_TEST_START_QUEUE"] = "1";
        variables["SHELL"] = "/bin/bash";
        variables["TEST_AGENT_OUTPUT_COPY"] = agentWritten().string();
        program = spawnProgram(output(), variables);
    }

    // The pid of the agent's first start, once its log has it; none when it has not within a
    // minute.
    std::optional<int> startedAgent() const {
        std::vector<nlohmann::json> starts;
        if (!waitUntil(
                [&] {
                    starts = recordsOfKind(readTestAgentLog(agentLog()), "start");
                    return !starts.empty();
                },
                60s)) {
            return std::nullopt;
        }
        return starts.front().at("pid").get<int>();
    }

    std::filesystem::path agentWritten() const { return folder / "agent.written"; }
    std::filesystem::path agentLog() const { return folder / "agent.log"; }

    // The program's variables that put the files (paths free of links; one that ends in '*'
    // names every file whose path begins so) on a disk that takes the pause for each write.
    static std::map<std::string, std::string>
    slowWrites(const std::vector<std::filesystem::path>& files, std::chrono::microseconds pause) {
        std::string paths;
        for (const auto& file : files) {
            if (!paths.empty()) {
                paths += ':';
            }
            paths += file.string();
        }
        auto variables = preloading(OSTREL_SLOW_WRITES_PATH);
        variables["SLOW_WRITES_PATHS"] = paths;
        variables["SLOW_WRITES_PAUSE_US"] = std::to_string(pause.count());
        return variables;
    }

    // The program's variables that preload the library.
    static std::map<std::string, std::string> preloading(const char* library) {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        return {{"LD_PRELOAD", library},
                // The sanitizer's runtime comes after the preloaded library.
                {"ASAN_OPTIONS",
                 std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
    }

    // The program's exit status, once it has ended by itself within the limit.
    std::optional<int> ended(std::chrono::milliseconds limit) {
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; }, limit)) {
            return std::nullopt;
        }
        program = -1;
        return exitStatus(status);
    }

    TemporaryDirectory folder;
    std::optional<GitSandbox> git;
    std::filesystem::path dataFolder = folder / "data";
    std::unique_ptr<TestBackendProcess> backend;
    const KeychainStore keychain{"BravikOstrel"};
    pid_t program = -1;
};

} // namespace

// Quitting while a backend request is held (a route that answers in 30 s): the program ends
// without waiting for the answer.
TEST_F(ProgramQuitTest, QuittingDoesNotWaitForTheBackend) {
    backend->setDelay(heldRoute, 30s);
    start();
    ASSERT_TRUE(waitUntil([&] { return hasRoute(backend->requests()); }, 60s))
        << readFile(output());

    ::kill(program, SIGTERM); // as the desktop asks a program to quit
    int status = 0;
    bool exited = false;
    bool answered = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            exited = ::waitpid(program, &status, WNOHANG) == program;
            answered = hasRoute(backend->printedRequests()); // printed once answered
            return exited || answered;
        },
        60s));
    EXPECT_TRUE(exited) << "the program waited for the backend's answer\n" << readFile(output());
    if (exited) {
        program = -1;
        EXPECT_EQ(exitStatus(status), 0) << readFile(output());
    }
}

// A second start over the same data folder brings the first instance forward and ends at once,
// however long the folder's path.
TEST_F(ProgramQuitTest, ASecondStartRaisesTheRunningInstanceAndEnds) {
    dataFolder = folder / std::string(150 - folder.path().string().size() - 1, 'd');
    start();
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(output()).find("Bravik Ostrel launched") != std::string::npos; },
        60s))
        << readFile(output());

    const std::string secondOutput = (folder / "second.out").string();
    EXPECT_EQ(secondStart(secondOutput), 0) << readFile(secondOutput);
    EXPECT_NE(readFile(secondOutput).find("Bravik Ostrel is already running.\n"), std::string::npos)
        << readFile(secondOutput);
    EXPECT_EQ(readFile(secondOutput).find("did not answer"), std::string::npos);
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(output()).find("A second start asked this instance to come forward") !=
                   std::string::npos;
        },
        30s))
        << readFile(output());
}

// When the lock's holder does not answer, the second start shows the message (answered here
// through the tests' seam) and ends.
TEST_F(ProgramQuitTest, ASecondStartNobodyAnswersShowsTheMessage) {
    std::filesystem::create_directories(dataFolder);
    const InstanceLock held(dataFolder);
    ASSERT_EQ(held.outcome(), InstanceLock::Outcome::acquired);
    const std::string secondOutput = (folder / "second.out").string();
    EXPECT_EQ(secondStart(secondOutput, {{"BRAVIK_OSTREL_TEST_DIALOG_ANSWER", "OK"}}), 0)
        << readFile(secondOutput);
    EXPECT_NE(readFile(secondOutput).find("Bravik Ostrel is already running.\n"), std::string::npos)
        << readFile(secondOutput);
    EXPECT_NE(readFile(secondOutput).find("did not answer"), std::string::npos)
        << readFile(secondOutput);
}

// Quitting as soon as the agent has flooded its terminal with nearly 4 MiB, while the
// transcripts lie on a disk that takes 2 ms a write: the program ends by itself, having put into
// both transcripts all that it read. The flood stays below the hand-off's bound, so that the
// program has read all that the agent printed, and holds a thousand reads of the terminal.
TEST_F(ProgramQuitTest, QuittingDuringAFloodKeepsAllThatWasReadInBothTranscripts) {
    const auto attempt = std::filesystem::weakly_canonical(queueOneBug());
    const std::uintmax_t flood = 3900 * 1024;
    auto variables = slowWrites({attempt / "transcript.ansi", attempt / "transcript.txt"}, 2ms);
    variables["TEST_AGENT_NUMBERED_FLOOD"] = "1";
    variables["TEST_AGENT_NUMBERED_FLOOD_LIMIT"] = std::to_string(flood);
    startWithQueue(variables);
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::filesystem::exists(agentWritten()) &&
                   std::filesystem::file_size(agentWritten()) >= flood;
        },
        60s))
        << readFile(output());

    ::kill(program, SIGTERM);
    const auto status = ended(60s);
    ASSERT_TRUE(status) << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    const std::string written = readFile(agentWritten());
    // Before the flood stands only what the login shell printed.
    for (const auto& transcript : {attempt / "transcript.ansi", attempt / "transcript.txt"}) {
        const std::string kept = readFile(transcript);
        const std::size_t first = kept.find("0000000001\n");
        ASSERT_NE(first, std::string::npos) << transcript;
        EXPECT_EQ(kept.size() - first, written.size()) << transcript;
        EXPECT_TRUE(std::string_view(kept).substr(first) == written) << transcript;
    }
}

// An agent that ignores the hang-up and outlives its terminal holds the program's end a few
// seconds at most, and does not outlive the program.
TEST_F(ProgramQuitTest, AnAgentThatIgnoresTheHangUpDoesNotHoldTheEnd) {
    queueOneBug();
    startWithQueue({{"TEST_AGENT_NUMBERED_FLOOD", "1"},
                    {"TEST_AGENT_IGNORE_SIGHUP", "1"},
                    {"TEST_AGENT_LOG", agentLog().string()}});
    const auto started = startedAgent();
    ASSERT_TRUE(started) << readFile(output());
    const int agent = *started;

    ::kill(program, SIGTERM);
    const auto status = ended(20s);
    ASSERT_TRUE(status) << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_NE(readFile(output()).find("An agent's session still runs"), std::string::npos)
        << readFile(output());
    EXPECT_TRUE(waitUntil([&] { return processEnded(agent); }, 10s)) << "the agent still runs";
}

namespace {

// What the agent does until the quit.
struct LeftBehind {
    std::string name;
    std::map<std::string, std::string> agent; // the test agent's settings
    bool agentEndsFirst;
};

void PrintTo(const LeftBehind& c, std::ostream* out) {
    *out << c.name;
}

class ProgramQuitLeftBehindTest : public ProgramQuitTest,
                                  public ::testing::WithParamInterface<LeftBehind> {};

} // namespace

// The agent leaves two children holding its terminal: one that ignores the hang-up, as nohup
// makes it, and one in a process group of its own. Whether the agent ends on the hang-up at the
// quit, has ended before it, or ignores it until the sessions' wait runs out, nothing of its
// session outlives the program, while a process of the user's own in the worktree runs on.
TEST_P(ProgramQuitLeftBehindTest, NothingOfTheAgentsSessionOutlivesTheProgram) {
    const LeftBehind& c = GetParam();
    queueOneBug();
    auto variables = c.agent;
    variables.insert({{"TEST_AGENT_NOHUP_CHILD", "1"},
                      {"TEST_AGENT_GROUPED_CHILD", "1"},
                      {"TEST_AGENT_LOG", agentLog().string()}});
    startWithQueue(variables);
    std::vector<nlohmann::json> children;
    ASSERT_TRUE(waitUntil(
        [&] {
            children = recordsOfKind(readTestAgentLog(agentLog()), "grandchild");
            return children.size() == 2;
        },
        60s))
        << readFile(output());
    const nlohmann::json start = recordsOfKind(readTestAgentLog(agentLog()), "start").front();
    const int agent = start.at("pid");
    EXPECT_EQ(children[1].at("pgid"), children[1].at("child"));
    const OutsideProcess user(start.at("cwd").get<std::string>());
    if (c.agentEndsFirst) {
        ASSERT_TRUE(waitUntil([&] { return processEnded(agent); }, 20s));
    }
    for (const auto& child : children) {
        EXPECT_FALSE(processEnded(child.at("child"))) << child;
    }

    ::kill(program, SIGTERM);
    const auto status = ended(20s);
    ASSERT_TRUE(status) << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_TRUE(waitUntil([&] { return processesOfSession(agent).empty(); }, 10s))
        << processesOfSession(agent).size() << " processes of the agent's session run on";
    EXPECT_TRUE(user.isRunning());
}

INSTANTIATE_TEST_SUITE_P(AgentsChildren, ProgramQuitLeftBehindTest,
                         ::testing::Values(LeftBehind{"TheAgentEndsOnTheHangUp", {}, false},
                                           LeftBehind{"TheAgentEndedBeforeTheQuit",
                                                      {{"TEST_AGENT_EXIT_CODE", "3"}},
                                                      true},
                                           LeftBehind{"TheAgentIgnoresTheHangUp",
                                                      {{"TEST_AGENT_IGNORE_SIGHUP", "1"}},
                                                      false}),
                         [](const auto& info) { return info.param.name; });

// The agent ended at its start and left nothing; its pid then passed to a process that
// started a daemon the classic way (setsid, fork, exit), so that the daemon carries the
// agent's pid as its session id. The daemon is not the agent's, and outlives the quit.
TEST_F(ProgramQuitTest, ADaemonOnThePidOfAnEndedAgentOutlivesTheQuit) {
    queueOneBug();
    startWithQueue({{"TEST_AGENT_EXIT_CODE", "3"}, {"TEST_AGENT_LOG", agentLog().string()}});
    const auto started = startedAgent();
    ASSERT_TRUE(started) << readFile(output());
    const int agent = *started;
    const auto daemon = DaemonOnPID::place(agent);
    ASSERT_TRUE(daemon);

    ::kill(program, SIGTERM);
    const auto status = ended(20s);
    ASSERT_TRUE(status) << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_TRUE(daemon->isRunning());
}

// Quitting while libvterm holds the terminal's thread inside a feed for good (a stand-in for
// libvterm, preloaded, never returns once handed the 100th line): the program ends.
TEST_F(ProgramQuitTest, QuittingEndsWhileLibvtermHoldsTheTerminal) {
    queueOneBug();
    const auto held = folder / "vterm.held";
    auto variables = preloading(OSTREL_HOLD_VTERM_PATH);
    variables.insert({{"TEST_AGENT_NUMBERED_FLOOD", "1"},
                      {"HOLD_VTERM_AT", "0000000100"},
                      {"HOLD_VTERM_HELD", held.string()}});
    startWithQueue(variables);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(held); }, 60s))
        << readFile(output());

    ::kill(program, SIGTERM);
    const auto status = ended(20s);
    ASSERT_TRUE(status) << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_NE(readFile(output()).find("A terminal's worker did not stop"), std::string::npos)
        << readFile(output());
}

// Quitting while the record of the working agent's process is being written to a disk that
// hangs (each write to the record's temporary file held 30 s): the program ends within its
// bounds, having hung up the agent and killed what its session left. The write is left running,
// so the program ends as under any thread left running, without destroying its static objects,
// with the quit's status 0.
TEST_F(ProgramQuitTest, AWriteOfTheAgentsRecordThatHangsDoesNotHoldTheQuit) {
    const auto attempt = std::filesystem::weakly_canonical(queueOneBug());
    const std::string temporaryName = std::string(AgentProcessFile::fileName) + ".";
    auto variables = slowWrites({attempt / (temporaryName + "*")}, 30s);
    variables.insert({{"TEST_AGENT_SILENT_AFTER_GOAL", "1"},
                      {"TEST_AGENT_NOHUP_CHILD", "1"},
                      {"TEST_AGENT_LOG", agentLog().string()}});
    startWithQueue(variables);
    const auto beingWritten = [&] {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(attempt, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename().string().starts_with(temporaryName)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return beingWritten() &&
                   !recordsOfKind(readTestAgentLog(agentLog()), "grandchild").empty();
        },
        60s))
        << readFile(output());
    const int agent = recordsOfKind(readTestAgentLog(agentLog()), "start").front().at("pid");

    ::kill(program, SIGTERM);
    const auto status = ended(20s);
    ASSERT_TRUE(status) << "the quit waited for the record's write\n" << readFile(output());
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_NE(readFile(output()).find("The agent's process was still being recorded"),
              std::string::npos)
        << readFile(output());
    EXPECT_TRUE(waitUntil([&] { return processesOfSession(agent).empty(); }, 10s))
        << processesOfSession(agent).size() << " processes of the agent's session run on";
}
