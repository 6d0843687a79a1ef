// What the automatic queue keeps of each session it has run: the main window (1480 by 860,
// offscreen) over a model signed in to the test backend program, which holds 1,500 bugs and
// whose queue holds one of them per session, runs the test agent through one session after the
// other with short waits, as the queue advances by itself, while the background loops (the
// backend's poll, the in-review monitor) come as often per session as in the program: it runs a
// session in about 4.7 s and polls every 60 s, the soak's sessions take about 0.8 s, so its
// loops wait 60 s times 0.8 / 4.7. The memory is read when the warm-up has ended (20 sessions,
// and the first poll), and then at each twentieth of the rest; what stays per session is the
// growth.
//
// The resident memory is read as the program has it, never trimmed: what glibc keeps of freed
// memory in its arenas is the program's memory to the system as much as what it holds; the
// allocator is set up as the program sets it up (see Support/Measure.h). A reading is the
// lowest of five samples, taken as each of five sessions ends (the next one starting): what is
// in flight at one moment (a refresh of the backend's bugs being decoded, the store's items
// reloaded) comes and goes, what the program keeps is in every sample.
//
// Prints the setting, a line per reading (`at_S:` the resident memory, the heap in use, the
// bytes in the log ring, the store's SQLite memory, the tasks running, the QObjects of the
// application and the terminal tabs), the seconds a session took and the polls a session
// (against the program's), `rss_after_W_mb: X`, `rss_after_N_mb: X`, the heap in use at both
// (what the allocator hands out, without what it keeps free), the log ring's growth (kept by
// design: the log of the last hour, up to 4 MiB, for bug reports), the heap's growth per
// session and its slope over all readings (least squares), what a malloc_trim(0) after the
// last reading gives back (freed memory the allocator still held), and last
// `growth_per_session_kb: X`, the slope of the resident memory over all readings (the goal is
// below 2).
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target queue_soak test_agent test_backend
//   QT_QPA_PLATFORM=offscreen build/release/bench/queue_soak/queue_soak 600
// The arguments: the sessions (default 600), the sessions of the warm-up (default 20, fewer
// than the sessions) and its seconds at least (default: until just after the first poll).

#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Log/LogRing.h"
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
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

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

// The backend holds this many bugs at least, as a real one does: each refresh reads pages of
// hundreds of them.
constexpr int backendBugs = 1'500;

// The queue's bugs, open, and after them others up to the backend's count, spread over the
// statuses that the client lists.
nlohmann::json seed(int queued) {
    const char* const otherStatuses[] = {"open", "investigate", "in_review"};
    nlohmann::json list = nlohmann::json::array();
    for (int number = 0; number < std::max(queued, backendBugs); ++number) {
        list.push_back({{"id", bugID(number)},
                        {"title", "The export fails after sync number " + std::to_string(number)},
                        {"description", "Seen while using the app, step " + std::to_string(number)},
                        {"metadata", nullptr},
                        {"status", number < queued ? "open" : otherStatuses[number % 3]},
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
            {"apps", {{{"id", appID}, {"bundle_id", "com.example.notes"}, {"name", "Notes"}}}},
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

// The program's pace: the seconds of a queue session, and between two polls.
constexpr double programSessionSeconds = 4.7;
constexpr double programPollSeconds = 60;
// The soak's sessions, with the short waits below, on a machine shared with builds.
constexpr double soakSessionSeconds = 0.8;

// The queue's waits, short: one second of the session preferences lasts 10 ms, and the
// agent's prompt is ready after 50 ms of quiet. The background loops come as often per session
// as in the program.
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
    const std::chrono::milliseconds loops(static_cast<long long>(
        programPollSeconds * soakSessionSeconds / programSessionSeconds * 1000));
    timing.backendPollInterval = loops;
    timing.inReviewMonitorInterval = loops;
    return timing;
}

int endedSessions(const AppModel& model) {
    return static_cast<int>(std::ranges::count_if(
        model.queueItems(), [](const BugQueueItem& item) { return isTerminal(item.status); }));
}

double mebibytes(long long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

// The warm-up lasts its sessions and at least this long: the backend's poll first refreshes the
// bugs one interval after the start and from then on keeps the lists it read, which a program
// that has run 20 sessions of real agents passed long before.
constexpr double defaultWarmUpSeconds =
    1.25 * programPollSeconds * soakSessionSeconds / programSessionSeconds;

// The samples of a reading (see the top).
constexpr int samplesPerReading = 5;

// The memory and the live objects at one moment.
struct Reading {
    int sessions = 0;
    long long rss = 0;  // resident
    long long heap = 0; // handed out by the allocator
    long long logRing = 0;
    long long sqlite = 0; // the store's page cache, statements and connections
    int tasks = 0;
    int objects = 0;
    int tabs = 0;
};

int objectsUnder(const QObject& root) {
    return 1 + static_cast<int>(root.findChildren<QObject*>().size());
}

Reading sample(int sessions, const AppModel& model, const QObject& window) {
    Reading reading;
    reading.sessions = sessions;
    reading.rss = statusBytes("VmRSS");
    reading.heap = static_cast<long long>(mallinfo2().uordblks);
    reading.logRing = static_cast<long long>(bravik::LogRing::shared()->byteCount());
    reading.sqlite = sqlite3_memory_used();
    reading.tasks = Tasks::activeCount();
    reading.objects =
        objectsUnder(*QApplication::instance()) + objectsUnder(model) + objectsUnder(window);
    reading.tabs = static_cast<int>(model.terminalTabs().tabs().size());
    return reading;
}

// Each value at its lowest of the two.
Reading lowest(Reading kept, const Reading& other) {
    kept.rss = std::min(kept.rss, other.rss);
    kept.heap = std::min(kept.heap, other.heap);
    kept.logRing = std::min(kept.logRing, other.logRing);
    kept.sqlite = std::min(kept.sqlite, other.sqlite);
    kept.tasks = std::min(kept.tasks, other.tasks);
    kept.objects = std::min(kept.objects, other.objects);
    kept.tabs = std::min(kept.tabs, other.tabs);
    return kept;
}

void print(const Reading& reading) {
    std::printf("at_%d: rss_mb %.1f heap_mb %.1f log_ring_kb %.0f sqlite_kb %.0f tasks %d "
                "objects %d tabs %d\n",
                reading.sessions, mebibytes(reading.rss), mebibytes(reading.heap),
                static_cast<double>(reading.logRing) / 1024,
                static_cast<double>(reading.sqlite) / 1024, reading.tasks, reading.objects,
                reading.tabs);
    std::fflush(stdout);
}

// Kibibytes per session: the least-squares slope of the value over the readings, which a
// reading that happens to fall on a moment with more in flight moves less than the two ends.
double slope(const std::vector<Reading>& readings, long long Reading::*value) {
    double meanX = 0;
    double meanY = 0;
    for (const Reading& reading : readings) {
        meanX += reading.sessions;
        meanY += static_cast<double>(reading.*value);
    }
    meanX /= static_cast<double>(readings.size());
    meanY /= static_cast<double>(readings.size());
    double covariance = 0;
    double variance = 0;
    for (const Reading& reading : readings) {
        covariance += (reading.sessions - meanX) * (static_cast<double>(reading.*value) - meanY);
        variance += (reading.sessions - meanX) * (reading.sessions - meanX);
    }
    return variance > 0 ? covariance / variance / 1024 : 0;
}

// Kibibytes per session from one reading to the other.
double perSession(long long first, long long last, int sessions) {
    return static_cast<double>(last - first) / 1024 / sessions;
}

} // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 600;
    const int warmUpSessions = argc > 2 ? std::atoi(argv[2]) : 20;
    const Seconds warmUpTime(argc > 3 ? std::atof(argv[3]) : defaultWarmUpSeconds);
    if (warmUpSessions < 1 || sessions <= warmUpSessions || warmUpTime.count() < 0) {
        std::fprintf(stderr,
                     "usage: %s [sessions] [warm-up sessions, fewer] [warm-up seconds at least]\n",
                     argv[0]);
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

    // Bugs for the sessions of the last reading's samples, and one more: the last sample, like
    // the others, is taken while the next session starts.
    const int bugs = sessions + samplesPerReading;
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

    const auto warmUpEnd = std::chrono::steady_clock::now() + warmUpTime;
    runUntil([&] {
        return endedSessions(model) >= warmUpSessions &&
               std::chrono::steady_clock::now() >= warmUpEnd;
    });
    const int firstMeasure = endedSessions(model);
    if (sessions <= firstMeasure) {
        std::fprintf(stderr, "the warm-up's time outlasted the %d sessions\n", sessions);
        return 2;
    }
    std::vector<int> checkpoints{firstMeasure};
    for (int twentieth = 1; twentieth <= 20; ++twentieth) {
        const int at = firstMeasure + (sessions - firstMeasure) * twentieth / 20;
        if (at > checkpoints.back()) {
            checkpoints.push_back(at);
        }
    }
    std::vector<Reading> readings;
    const auto measureStart = std::chrono::steady_clock::now();
    for (const int at : checkpoints) {
        std::optional<Reading> reading;
        for (int ended = at; ended < at + samplesPerReading; ++ended) {
            runUntil([&] { return endedSessions(model) >= ended; });
            const Reading taken = sample(at, model, window);
            reading = reading ? lowest(*reading, taken) : taken;
        }
        print(*reading);
        readings.push_back(*reading);
    }
    const double secondsPerSession =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count() /
        (sessions + samplesPerReading - firstMeasure);
    // Freed memory that the allocator still holds, read once all readings are taken.
    const long long untrimmed = statusBytes("VmRSS");
    malloc_trim(0);
    const long long trimmed = statusBytes("VmRSS");
    const Reading& first = readings.front();
    const Reading& last = readings.back();
    const int failed =
        static_cast<int>(std::ranges::count_if(model.queueItems(), [](const BugQueueItem& item) {
            return item.status == QueueItemStatus::failed;
        }));

    const TaskHandle pause = Tasks::start("pause", {&model}, [&] { return model.pauseQueue(); });
    runUntil([&] { return !pause.isRunning() && !model.isSessionRunning(); });

    const int counted = sessions - firstMeasure;
    std::printf("sessions: %d (failed: %d)\n", sessions, failed);
    std::printf("seconds_per_session: %.2f\n", secondsPerSession);
    std::printf("polls_per_session: %.3f (the program's: %.3f)\n",
                secondsPerSession / Seconds(model.timing().backendPollInterval).count(),
                programSessionSeconds / programPollSeconds);
    std::printf("rss_after_%d_mb: %.1f\n", firstMeasure, mebibytes(first.rss));
    std::printf("rss_after_%d_mb: %.1f\n", sessions, mebibytes(last.rss));
    std::printf("heap_after_%d_mb: %.1f\n", firstMeasure, mebibytes(first.heap));
    std::printf("heap_after_%d_mb: %.1f\n", sessions, mebibytes(last.heap));
    std::printf("log_ring_growth_per_session_kb: %.2f\n",
                perSession(first.logRing, last.logRing, counted));
    std::printf("heap_growth_per_session_kb: %.2f\n", perSession(first.heap, last.heap, counted));
    std::printf("heap_slope_per_session_kb: %.2f\n", slope(readings, &Reading::heap));
    std::printf("trim_at_end_gives_back_mb: %.1f\n", mebibytes(untrimmed - trimmed));
    std::printf("growth_per_session_kb: %.1f\n", slope(readings, &Reading::rss));
    return 0;
}
