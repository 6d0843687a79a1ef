#pragma once

#include "App/Support/AppTest.h"
#include "App/Support/FakeTokenStore.h"
#include "AppModel/AppModel.h"
#include "Core/Backend/ClientFixture.h" // bugJSON, commentJSON, testToken, testAppID
#include "Support/TemporaryDirectory.h"
#include "test_backend/TestBackend.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ostrel::testing {

// The bugs of `AppHarness::seedTwoBugs`.
inline const std::string olderBugID = "3f2a9c1e-77b0-4c4e-9d1a-0b6e2f4c8a11";
inline const std::string newerBugID = "7c1d0e2f-0000-4000-8000-000000000002";

// The stand-in for the terminal emulator and osascript (tests/FakeTerminal).
std::string fakeTerminalPath();

// Intervals of tests: milliseconds where the real ones are seconds. A new field of Timing gets
// its fast value here.
Timing fastTiming();

// Everything a model is made of in a test, real wherever it can be: a temporary data folder
// (BRAVIK_OSTREL_HOME) and agent home (CODEX_HOME), a temporary preferences file, a fake
// keyring, the in-process test backend (serving one app, "Notes", with the token `testToken`),
// a clock that says `now`, and fast timing. Change any of them before `makeModel()`.
class AppHarness {
public:
    AppHarness();

    // The backend serves these bugs (and the app) from now on.
    void seedBugs(const std::vector<nlohmann::json>& bugs);
    // The older bug open, the newer one under investigation with one comment.
    void seedTwoBugs();
    // The preferences name the test backend and the keyring holds `token` for it: the state
    // of an earlier successful connect.
    void storeCredentials(const std::string& token = testToken);
    AppModelDependencies dependencies();
    std::unique_ptr<AppModel> makeModel();
    // The data folder's store at the current schema, as an earlier run left it, to fill.
    std::shared_ptr<Database> openStore() const;
    // A tab of the bug whose session never started (its request names no program).
    static std::shared_ptr<TerminalTab> tab(TerminalTab::Kind kind, const std::string& bugID,
                                            std::optional<Uuid> codexSessionID = std::nullopt);
    // An attempt of the bug outside the queues, started at `startedAt`.
    static SessionAttemptRecord attempt(const std::string& bugID,
                                        std::optional<Uuid> codexSessionID, TimePoint startedAt,
                                        std::int64_t number = 1);
    // Writes the agent's own state database in CODEX_HOME with one command-line conversation.
    void writeAgentThread(const Uuid& id, const std::string& cwd, TimePoint createdAt) const;
    // A bug summary as the backend sends it (see bugJSON).
    static BKBugSummaryDTO bugSummary(const std::string& id, const std::string& status = "open",
                                      const std::string& createdAt = "2026-03-01T10:00:00Z");

    std::filesystem::path dataFolder() const { return folder / "data"; }
    std::filesystem::path codexHome() const { return folder / "codex"; }
    std::filesystem::path preferencesFile() const { return folder / "BravikOstrel.ini"; }

    TemporaryDirectory folder;
    TestBackend backend;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<FakeTokenStore> keychain = std::make_shared<FakeTokenStore>();
    FileLocations::Environment environment;
    TimePoint now = TimePoint(std::chrono::seconds(1'780'000'000));
    // The system clock in place of `now`: for models whose sessions run a real agent, whose
    // events carry the real time.
    bool realClock = false;
    Timing timing = fastTiming();
    // The instruction files are those installed beside the program in the build tree.
    AgentPlaces agentPlaces;
    // The setup checklist: nothing in it, so nothing blocks.
    SetupGate setupGate = [](const SetupProbeContext&) {
        return OstrelSetupStatus{};
    };
    // The runner of the model's sessions; none: the real one.
    std::shared_ptr<CodexRunner> runner;
};

// A test of a model made by the harness; the model goes before the end-of-test check.
class ModelTest : public AppTest {
protected:
    void TearDown() override;
    AppModel& makeModel();
    // A model launched with the stored token, on the seeded bugs; the backend's request log
    // then starts empty.
    AppModel& launchSignedIn();

    AppHarness harness;
    std::unique_ptr<AppModel> model;
};

// Whether the "app" logger wrote a warning with exactly this text since then.
bool warnedSince(std::chrono::system_clock::time_point since, const std::string& message);

// The requests the backend received, as "METHOD path?query" lines, in order.
std::vector<std::string> requestLines(const TestBackend& backend);
// The same, with the two requests of each detail load (sent side by side, so logged in either
// order) put in one order: the bug, then its comments.
std::vector<std::string> requestLinesDetailFirst(const TestBackend& backend);

} // namespace ostrel::testing
