/*
 * Builds the shared fixture for model tests. AppHarness owns a fake backend, a preferences file
 * and an environment whose home paths point into its own folder, and assembles them into
 * AppModelDependencies. Free helpers make sample tabs, attempt records, agent-database rows and
 * readable request logs. ModelTest creates the model through the harness and drops it before the
 * base teardown. A typical test seeds bugs, stores credentials, builds or launches the model, then
 * compares requestLines against the backend.
 */
#include "App/Support/AppHarness.h"

#include "Log/LogRing.h"
#include "Store/Database.h"
#include "Store/Migrations.h"

#include <algorithm>

namespace ostrel::testing {

std::string fakeTerminalPath() {
    return OSTREL_FAKE_TERMINAL_PATH;
}

// Shortens the runtime's delays and polling to tens or hundreds of milliseconds so agent,
// readiness and quit flows finish within a test.
Timing fastTiming() {
    Timing timing;
    timing.runner.readiness.quietDelay = Seconds(0.05);
    timing.runner.readiness.maxDelay = Seconds(5);
    timing.runner.readiness.startupStaleDelay = Seconds(2);
    timing.runner.readinessPollInterval = std::chrono::milliseconds(10);
    timing.runner.initialInputPause = std::chrono::milliseconds(20);
    timing.backendIdleLimit = std::chrono::seconds(5);
    // Many short looks: a slow agent start is still found, a missing one times out in a test
    // that asks for fewer.
    timing.externalSessionCaptureLooks = 2000;
    timing.externalSessionCapturePause = std::chrono::milliseconds(10);
    timing.quitDeferral = std::chrono::milliseconds(20);
    timing.setupRecheckDelay = std::chrono::milliseconds(20);
    // A preference of 15 seconds waits 150 ms.
    timing.preferenceSecond = std::chrono::milliseconds(10);
    timing.promptQuietDelay = Seconds(0.05);
    timing.readinessPoll = std::chrono::milliseconds(10);
    timing.goalChunkPause = std::chrono::milliseconds(20);
    // As the external sessions' capture: many short looks.
    timing.sessionCaptureLooks = 2000;
    timing.sessionCapturePause = std::chrono::milliseconds(10);
    // The store and the agent's database keep their real busy time-outs: they wait only while
    // locked.
    // Long enough for an agent that obeys "/exit" to be gone before it is terminated.
    timing.forcedTermination = std::chrono::milliseconds(300);
    timing.completionAdvanceFallback = std::chrono::milliseconds(500);
    timing.fallbackRelease = std::chrono::milliseconds(50);
    timing.postExitAdvance = std::chrono::milliseconds(20);
    timing.killAfterTermination = std::chrono::milliseconds(200);
    timing.agentProcessRecordInterval = std::chrono::milliseconds(20);
    // Tests that watch the loops start them and choose their pace.
    timing.backgroundLoops = false;
    return timing;
}

// Points the data, Codex and home variables at paths under the harness, seeds an empty bug list
// and starts the fake backend, so a model built later finds a running server with one app and no
// bugs.
AppHarness::AppHarness()
    : preferences(
          std::make_shared<Preferences>(QString::fromStdString(preferencesFile().string()))),
      environment{{"BRAVIK_OSTREL_HOME", dataFolder().string()},
                  {"CODEX_HOME", codexHome().string()},
                  {"HOME", (folder / "home").string()}} {
    agentPlaces.instructionFolder = OSTREL_INSTRUCTION_FOLDER;
    seedBugs({});
    backend.start();
}

void AppHarness::seedBugs(const std::vector<nlohmann::json>& bugs) {
    // Replaces the backend's data with the test token, the single Notes app and the given bugs;
    // nlohmann::json(bugs) turns the vector into a JSON array, empty when bugs is.
    backend.seed({{"token", testToken},
                  {"apps",
                   {{{"id", testAppID},
                     {"bundle_id", "com.example.notes"},
                     {"name", "Notes"},
                     {"open_count", 0}}}},
                  {"bugs", nlohmann::json(bugs)}});
}

void AppHarness::seedTwoBugs() {
    auto newer = bugJSON(newerBugID, "investigate", "2026-03-02T10:00:00Z");
    // One braced element would be an array to clang but a copy of the element to GCC.
    newer["comments"] = nlohmann::json::array(
        {commentJSON("11111111-2222-4333-8444-555555555555", newerBugID, "Hi")});
    // The older bug has status open and no comments; the newer one, a day later, has status
    // investigate and one comment.
    seedBugs({bugJSON(olderBugID, "open", "2026-03-01T10:00:00Z"), newer});
}

void AppHarness::storeCredentials(const std::string& token) {
    // The token is stored in the keychain keyed by the same base URL that the preference holds.
    preferences->setText(PreferenceKey::backendBaseURL, backend.baseURL());
    keychain->put(backend.baseURL(), token);
}

AppModelDependencies AppHarness::dependencies() {
    // Unless realClock is set, the clock reads the harness's now field on each call, so a test can
    // move time after the model is built; the lambda keeps this, so the harness must outlive the
    // model.
    Clock clock = realClock ? systemClock() : Clock([this] { return now; });
    AppModelDependencies made{keychain, preferences, environment, std::move(clock),
                              timing,   agentPlaces, setupGate};
    made.runner = runner;
    return made;
}

std::unique_ptr<AppModel> AppHarness::makeModel() {
    return std::make_unique<AppModel>(dependencies());
}

std::shared_ptr<Database> AppHarness::openStore() const {
    return Migrations::openStore(
        FileLocations::databasePath(FileLocations::ostrelHome(environment)).string());
}

std::shared_ptr<TerminalTab> AppHarness::tab(TerminalTab::Kind kind, const std::string& bugID,
                                             std::optional<Uuid> codexSessionID) {
    TerminalTab::Setup setup;
    setup.kind = kind;
    setup.bugID = bugID;
    setup.bugTitle = "Bug " + bugID;
    setup.appName = "Notes";
    setup.bundleID = "com.example.notes";
    // Each tab gets a fresh random request session ID, while the Codex session ID is whatever the
    // caller passes.
    setup.request.sessionID = Uuid::random();
    setup.codexSessionID = codexSessionID;
    return std::make_shared<TerminalTab>(std::move(setup));
}

SessionAttemptRecord AppHarness::attempt(const std::string& bugID,
                                         std::optional<Uuid> codexSessionID, TimePoint startedAt,
                                         std::int64_t number) {
    SessionAttemptRecord record;
    record.id = Uuid::random();
    record.attemptNumber = number;
    record.bugID = bugID;
    record.repoPath = "/work/notes";
    record.transcriptANSIPath = "/tmp/transcript.ansi";
    record.transcriptTextPath = "/tmp/transcript.txt";
    record.codexSessionID = codexSessionID;
    record.startedAt = startedAt;
    return record;
}

void AppHarness::writeAgentThread(const Uuid& id, const std::string& cwd,
                                  TimePoint createdAt) const {
    std::filesystem::create_directories(codexHome());
    // Writes a minimal threads table into state_5.sqlite under the Codex home, creating both if
    // absent, so code reading agent threads finds this row.
    Database database((codexHome() / "state_5.sqlite").string());
    database.execute("CREATE TABLE IF NOT EXISTS threads (id TEXT, cwd TEXT, title TEXT, "
                     "source TEXT, created_at INTEGER, updated_at INTEGER)");
    // created_at and updated_at both get whole seconds since the epoch; duration_cast drops any
    // fraction of createdAt.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(createdAt.time_since_epoch()).count();
    database.execute("INSERT INTO threads VALUES (?, ?, 'a thread', 'cli', ?, ?)",
                     {SQLValue::text(id.toString()), SQLValue::text(cwd),
                      SQLValue::integer(seconds), SQLValue::integer(seconds)});
}

BKBugSummaryDTO AppHarness::bugSummary(const std::string& id, const std::string& status,
                                       const std::string& createdAt) {
    return BKBugSummaryDTO::fromJson(bugJSON(id, status, createdAt), "bug");
}

void ModelTest::TearDown() {
    model.reset();
    AppTest::TearDown();
}

AppModel& ModelTest::makeModel() {
    model = harness.makeModel();
    return *model;
}

AppModel& ModelTest::launchSignedIn() {
    harness.storeCredentials();
    AppModel& launched = makeModel();
    // bootstrap runs to completion before the check, and the recorded requests are cleared
    // afterwards so the test's requestLines show only what it caused itself.
    runTask(launched, [&] { return launched.bootstrap(); });
    EXPECT_FALSE(launched.credentialsRequired()) << launched.errorMessage().value_or("");
    harness.backend.clearRequests();
    return launched;
}

bool warnedSince(std::chrono::system_clock::time_point since, const std::string& message) {
    // Only warnings on the app logger with exactly this message count; other levels or loggers are
    // ignored.
    return std::ranges::any_of(
        bravik::LogRing::shared()->entriesSince(since), [&](const bravik::LogEntry& entry) {
            return entry.logger == "app" && entry.level == spdlog::level::warn &&
                   entry.message == message;
        });
}

std::vector<std::string> requestLines(const TestBackend& backend) {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : backend.requests()) {
        // Each line is the method and path, with a question mark and the query appended only when
        // there is a query, e.g. "GET /x?y=1".
        lines.push_back(request.method + " " + request.path +
                        (request.query.empty() ? "" : "?" + request.query));
    }
    return lines;
}

std::vector<std::string> requestLinesDetailFirst(const TestBackend& backend) {
    auto lines = requestLines(backend);
    for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
        // A single pass swaps a neighbouring pair when the first line is the second plus
        // "/comments", so "GET /b/1/comments" followed by "GET /b/1" becomes the detail line then
        // its comments.
        if (lines[index] == lines[index + 1] + "/comments") {
            std::swap(lines[index], lines[index + 1]);
        }
    }
    return lines;
}

} // namespace ostrel::testing
