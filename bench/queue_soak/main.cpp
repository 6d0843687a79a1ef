// What the automatic queue keeps of each session it has run: the main window (1480 by 860,
// offscreen) over a model signed in to the test backend program, whose queue holds one bug per
// session, runs the test agent through one session after the other with short waits, as the
// queue advances by itself. The resident memory is taken when the warm-up's sessions (20) have
// ended and when the last has; between the two, what stays per session is the growth.
//
// Prints the setting, `rss_after_W_mb: X`, `rss_after_N_mb: X`, the heap in use at both (what
// the allocator hands out, without what it keeps free) and last
// `growth_per_session_kb: X` (resident memory; goal: below 2).
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target queue_soak test_agent test_backend
//   QT_QPA_PLATFORM=offscreen build/release/bench/queue_soak/queue_soak 300
// The arguments: the sessions (default 300) and the sessions of the warm-up (default 20, fewer
// than the sessions).

#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "MainWindow/MainWindowView.h"
#include "Runtime/Icons.h"
#include "Runtime/TaskRuntime.h"
#include "Store/Database.h"
#include "Store/MappingRepository.h"
#include "Support/GuiBench.h"
#include "Support/Measure.h"
#include "test_backend/TestBackendProcess.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

const std::string token = "soak-token";
const std::string appID = "a0000000-0000-4000-8000-000000000001";

// The keyring of a signed-in user.
class SignedIn final : public TokenStore {
public:
    std::optional<std::string> token(std::string_view) const override { return ::token; }
    void saveToken(std::string_view, std::string_view) const override {}
    void deleteToken(std::string_view) const override {}
};

std::string bugID(int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x-77b0-4c4e-9d1a-0b6e2f4c8a11",
                  0x20000000U + static_cast<unsigned>(number));
    return text;
}

nlohmann::json seed(int bugs) {
    nlohmann::json list = nlohmann::json::array();
    for (int number = 0; number < bugs; ++number) {
        list.push_back({{"id", bugID(number)},
                        {"title", "The export fails after sync number " + std::to_string(number)},
                        {"metadata", nullptr},
                        {"status", "open"},
                        {"occurred_at", "2026-03-01T10:00:00Z"},
                        {"created_at", "2026-03-01T10:00:00Z"},
                        {"updated_at", "2026-03-01T10:00:00Z"},
                        {"attachment_count", 0},
                        {"comment_count", 0},
                        {"app_id", appID},
                        {"bundle_id", "com.example.notes"},
                        {"app_name", "Notes"}});
    }
    return {{"token", token},
            {"apps",
             {{{"id", appID}, {"bundle_id", "com.example.notes"}, {"name", "Notes"}}}},
            {"bugs", list}};
}

// The mapped app and one item of the automatic queue per bug, in order.
void storeQueue(const std::shared_ptr<Database>& database, const std::string& repo,
                const std::string& baseURL, int bugs) {
    MappingRepository(database).upsert(
        AppMapping{"com.example.notes", std::nullopt, "Notes", repo, std::nullopt, "main", ""});
    QueueRepository queue(database);
    for (int number = 0; number < bugs; ++number) {
        BugQueueItem item;
        item.id = Uuid::random();
        item.bugID = BugID::normalized(bugID(number));
        item.appID = *Uuid::parse(appID);
        item.appName = "Notes";
        item.bundleID = "com.example.notes";
        item.title = "The export fails after sync number " + std::to_string(number);
        item.bugURL = baseURL + "/v1/bugs/view/" + item.bugID;
        item.queuePosition = number;
        item.createdAt = item.addedAt = std::chrono::system_clock::now();
        queue.insert(item);
    }
}

// The queue's waits, short: one second of the session preferences lasts 10 ms, and the
// agent's prompt is ready after 50 ms of quiet. The backend's loops keep their real pace.
Timing shortWaits() {
    Timing timing;
    timing.runner.readiness.quietDelay = Seconds(0.05);
    timing.runner.readinessPollInterval = std::chrono::milliseconds(10);
    timing.runner.initialInputPause = std::chrono::milliseconds(20);
    timing.preferenceSecond = std::chrono::milliseconds(10);
    timing.promptQuietDelay = Seconds(0.05);
    timing.readinessPoll = std::chrono::milliseconds(10);
    timing.goalChunkPause = std::chrono::milliseconds(20);
    timing.sessionCapturePause = std::chrono::milliseconds(10);
    timing.forcedTermination = std::chrono::milliseconds(300);
    timing.completionAdvanceFallback = std::chrono::milliseconds(500);
    timing.fallbackRelease = std::chrono::milliseconds(50);
    timing.postExitAdvance = std::chrono::milliseconds(20);
    timing.killAfterTermination = std::chrono::milliseconds(200);
    return timing;
}

int endedSessions(const AppModel& model) {
    return static_cast<int>(std::ranges::count_if(
        model.queueItems(), [](const BugQueueItem& item) { return isTerminal(item.status); }));
}

double mebibytes(long long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

long long heapInUse() {
    return static_cast<long long>(mallinfo2().uordblks);
}

} // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 300;
    const int firstMeasure = argc > 2 ? std::atoi(argv[2]) : 20;
    if (firstMeasure < 1 || sessions <= firstMeasure) {
        std::fprintf(stderr, "usage: %s [sessions] [warm-up sessions, fewer]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const TaskRuntime runtime;
    Icons::setUpTheme();
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "repo");
    std::filesystem::create_directories(folder / "codex");

    // One bug more than the sessions measured: the last measure, like the first, is taken
    // while the next session starts.
    const int bugs = sessions + 1;
    const testing::TestBackendProcess backend(OSTREL_TEST_BACKEND_PATH, seed(bugs), 0,
                                              testing::TestBackendProcess::RequestLines::quiet);
    auto preferences = std::make_shared<Preferences>(QString::fromStdString(folder / "prefs.ini"));
    preferences->setText(PreferenceKey::backendBaseURL, backend.baseURL());
    preferences->setText(PreferenceKey::codexPath, OSTREL_TEST_AGENT_PATH);
    preferences->setText(PreferenceKey::ostrelWorktreeRootPath, folder / "worktrees");
    AgentPlaces places;
    places.instructionFolder = OSTREL_INSTRUCTION_FOLDER;
    AppModel model(AppModelDependencies{std::make_shared<SignedIn>(),
                                        preferences,
                                        {{"BRAVIK_OSTREL_HOME", folder / "data"},
                                         {"CODEX_HOME", folder / "codex"},
                                         {"HOME", folder.path()},
                                         {"SHELL", "/bin/bash"},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"TEST_AGENT_BACKEND_URL", backend.baseURL()},
                                         {"TEST_AGENT_COMMENT_DELAY_MS", "20"}},
                                        systemClock(),
                                        shortWaits(),
                                        places});
    MainWindowView window(model, Theme::standard(), [] {});
    window.resize(1480, 860);
    window.show();

    const TaskHandle launch = Tasks::start("launch", {&model}, [&]() -> QCoro::Task<> {
        co_await model.bootstrap();
        if (!model.database() || model.credentialsRequired()) {
            co_return;
        }
        storeQueue(model.database(), folder / "repo", backend.baseURL(), bugs);
        co_await model.reloadLocalState();
        co_await model.startQueueSession();
    });
    runUntil([&] { return !launch.isRunning(); });
    if (!model.isSessionRunning() && model.terminalTabs().tabs().empty()) {
        std::fprintf(stderr, "no session started: %s\n", model.errorMessage().value_or("").c_str());
        return 1;
    }

    runUntil([&] { return endedSessions(model) >= firstMeasure; });
    const long long rssFirst = statusBytes("VmRSS");
    const long long heapFirst = heapInUse();
    runUntil([&] { return endedSessions(model) >= sessions; });
    const long long rssLast = statusBytes("VmRSS");
    const long long heapLast = heapInUse();
    const int failed = static_cast<int>(std::ranges::count_if(
        model.queueItems(),
        [](const BugQueueItem& item) { return item.status == QueueItemStatus::failed; }));

    const TaskHandle pause = Tasks::start("pause", {&model}, [&] { return model.pauseQueue(); });
    runUntil([&] { return !pause.isRunning() && !model.isSessionRunning(); });

    const int counted = sessions - firstMeasure;
    std::printf("sessions: %d (failed: %d)\n", sessions, failed);
    std::printf("rss_after_%d_mb: %.1f\n", firstMeasure, mebibytes(rssFirst));
    std::printf("rss_after_%d_mb: %.1f\n", sessions, mebibytes(rssLast));
    std::printf("heap_after_%d_mb: %.1f\n", firstMeasure, mebibytes(heapFirst));
    std::printf("heap_after_%d_mb: %.1f\n", sessions, mebibytes(heapLast));
    std::printf("heap_growth_per_session_kb: %.1f\n",
                static_cast<double>(heapLast - heapFirst) / 1024 / counted);
    std::printf("growth_per_session_kb: %.1f\n",
                static_cast<double>(rssLast - rssFirst) / 1024 / counted);
    return 0;
}
