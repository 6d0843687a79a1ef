#include "App/Support/AppHarness.h"
#include "Backend/KeychainStore.h"
#include "Common/Spawn.h"
#include "Runtime/InstanceLock.h"
#include "Runtime/Preferences.h"
#include "Support/TestAgent.h"
#include "Support/TestBackendProgram.h"
#include "test_backend/TestBackendProcess.h"

#include <csignal>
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
        Preferences(QString::fromStdString(
                        (folder / "config" / "BravikOstrel" / "BravikOstrel.ini").string()))
            .setText(PreferenceKey::backendBaseURL, backend->baseURL());
    }

    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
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

    TemporaryDirectory folder;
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
