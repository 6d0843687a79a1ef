// How the program starts with a long history: a store of many queue items, session attempts
// and events (a part of the items in "Processed") and a test backend (its own process) with
// many bugs, the model signed in through a stored token. The application, its model and its
// main window start as the program starts them, offscreen; a 5 ms timer on the GUI thread
// measures the GUI's stalls from the first paint of the main window on.
//
// Prints the setting, the milliseconds to the first window and from it to the store's items
// and the backend's bugs in the model, then `responsive_ms: X` (from the first window until the
// model holds the store's items and the backend's bugs and a tick of the timer comes on time; goal:
// below 300), `max_gui_stall_ms: X` (the longest gap between two ticks after the first window;
// goal: below 50) and last `rss_mib: X` (the resident memory at the end; goal: below 90). The run
// ends after the seconds given, or once responsive when that comes later.
//
// Full run (a release build; the sanitizer build is several times slower and larger):
//   cmake --build build/release --target start_history
//   QT_QPA_PLATFORM=offscreen build/release/bench/start_history/start_history
// The arguments: items, attempts, events, processed items, bugs, seconds (default 10000 10000
// 50000 3000 1500 10).

#include "AppShell/ApplicationWindow.h"
#include "AppShell/BravikOstrelApp.h"
#include "MainWindow/MainWindowView.h"
#include "Runtime/Icons.h"
#include "Runtime/TaskRuntime.h"
#include "Store/Database.h"
#include "Store/Migrations.h"
#include "Support/GuiBench.h"
#include "Support/Measure.h"
#include "test_backend/TestBackendProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr const char* token = "bench-token";
constexpr const char* appID = "A0000000-0000-4000-8000-000000000001";
constexpr const char* bundleID = "com.example.notes";

struct Sizes {
    long long items = 10'000;
    long long attempts = 10'000;
    long long events = 50'000;
    long long processed = 3'000;
    long long bugs = 1'500;
    long long seconds = 10;
};

// The short id of the bug (and of the item) at the index: the backend's bugs are the first
// items' bugs.
std::string shortID(long long index) {
    char text[32];
    std::snprintf(text, sizeof text, "%08llx", 0x10000000LL + index);
    return text;
}

std::string fullID(long long index) {
    return shortID(index) + "-77b0-4c4e-9d1a-0b6e2f4c8a11";
}

// A third of the bugs open, a third under investigation, a third in review: the client asks
// for at most 500 of each status.
const char* bugStatus(long long index) {
    const char* const statuses[] = {"open", "investigate", "in_review"};
    return statuses[index % 3];
}

std::string bugTitle(long long index) {
    const char* const words[] = {"crash",  "sync",  "layout", "export", "login",
                                 "search", "photo", "share",  "widget", "battery"};
    return std::string("The ") + words[index % 10] + " screen fails after " +
           words[(index / 10) % 10] + " number " + std::to_string(index);
}

TimePoint hoursAgo(long long hours) {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now() - std::chrono::hours(hours));
}

nlohmann::json backendSeed(const Sizes& sizes) {
    nlohmann::json bugs = nlohmann::json::array();
    for (long long index = 0; index < sizes.bugs; ++index) {
        const std::string at = iso8601::formatMilliseconds(hoursAgo(index));
        bugs.push_back({{"id", fullID(index)},
                        {"title", bugTitle(index)},
                        {"description", "Seen while using the app, step " + std::to_string(index)},
                        {"metadata", nullptr},
                        {"status", bugStatus(index)},
                        {"occurred_at", at},
                        {"created_at", at},
                        {"updated_at", at},
                        {"attachment_count", 0},
                        {"comment_count", 0},
                        {"app_id", appID},
                        {"bundle_id", bundleID},
                        {"app_name", "Notes"}});
    }
    return {{"token", token},
            {"apps", nlohmann::json::array({{{"id", appID},
                                             {"bundle_id", bundleID},
                                             {"name", "Notes"},
                                             {"open_count", sizes.bugs}}})},
            {"bugs", bugs}};
}

// Whether the item at the index is one of the processed ones, spread evenly over the store.
bool isProcessed(const Sizes& sizes, long long index) {
    return (index + 1) * sizes.processed / sizes.items > index * sizes.processed / sizes.items;
}

QueueItemStatus itemStatus(const Sizes& sizes, long long index) {
    if (isProcessed(sizes, index)) {
        const QueueItemStatus ended[] = {QueueItemStatus::failed, QueueItemStatus::cancelled,
                                         QueueItemStatus::awaitingUserInput};
        return ended[index % 3];
    }
    // A few still waiting in the queues, the rest done.
    return index % 50 == 0 ? QueueItemStatus::queued : QueueItemStatus::completed;
}

BugQueueItem makeItem(const Sizes& sizes, const std::string& baseURL, long long index) {
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = shortID(index);
    item.appID = *Uuid::parse(appID);
    item.appName = "Notes";
    item.bundleID = bundleID;
    item.title = bugTitle(index);
    item.bugURL = baseURL + "/v1/bugs/view/" + item.bugID;
    item.queuePosition = index;
    item.queueMode = index % 100 == 50 ? QueueMode::manual : QueueMode::automatic;
    item.status = itemStatus(sizes, index);
    item.createdAt = hoursAgo(sizes.items - index + 48);
    item.addedAt = hoursAgo(sizes.items - index + 24);
    if (item.status != QueueItemStatus::queued) {
        item.startedAt = hoursAgo(sizes.items - index + 2);
        item.completedAt = hoursAgo(sizes.items - index);
    }
    if (item.status == QueueItemStatus::failed) {
        item.errorMessage = "Codex exited with status 1";
    }
    return item;
}

SessionAttemptRecord makeAttempt(const BugQueueItem& item, long long number) {
    SessionAttemptRecord attempt;
    attempt.id = Uuid::random();
    attempt.queueItemID = item.id;
    attempt.attemptNumber = number;
    attempt.bugID = item.bugID;
    attempt.repoPath = "/home/user/git/notes";
    const std::string folder =
        "/home/user/.bravik-ostrel/sessions/" + item.bugID + "/attempt-" + std::to_string(number);
    attempt.transcriptANSIPath = folder + "/transcript.ansi";
    attempt.transcriptTextPath = folder + "/transcript.txt";
    attempt.goalText = "Investigate and fix bug " + item.bugID + ": " + item.title;
    attempt.completionMarker = "OSTREL_DONE";
    attempt.state = item.status == QueueItemStatus::completed ? SessionAttemptState::completed
                                                              : SessionAttemptState::failed;
    attempt.exitCode = 0;
    attempt.startedAt = *item.startedAt;
    attempt.endedAt = item.completedAt;
    return attempt;
}

// The store as a long use leaves it: every item with its attempts and its audit trail.
void buildStore(const Sizes& sizes, const std::string& path, const std::string& baseURL) {
    const auto database = Migrations::openStore(path);
    QueueRepository queue(database);
    SessionAttemptRepository attempts(database);
    AppMapping mapping;
    mapping.bundleID = bundleID;
    mapping.appID = *Uuid::parse(appID);
    mapping.appName = "Notes";
    mapping.repoPath = "/home/user/git/notes";
    mapping.baseBranch = "main";
    mapping.codexProfile = "default";
    MappingRepository(database).upsert(mapping);

    database->transaction([&] {
        std::vector<BugQueueItem> items;
        for (long long index = 0; index < sizes.items; ++index) {
            items.push_back(makeItem(sizes, baseURL, index));
            queue.insert(items.back());
        }
        // Attempts go to the items that ran; events to every item.
        std::vector<const BugQueueItem*> ran;
        for (const auto& item : items) {
            if (item.startedAt) {
                ran.push_back(&item);
            }
        }
        for (long long index = 0; index < sizes.attempts && !ran.empty(); ++index) {
            const auto slot = static_cast<std::size_t>(index) % ran.size();
            attempts.insert(
                makeAttempt(*ran[slot], 1 + index / static_cast<long long>(ran.size())));
        }
        const char* const kinds[] = {"enqueued", "startingCodex", "running", "exited", "completed"};
        for (long long index = 0; index < sizes.events; ++index) {
            const auto& item = items[static_cast<std::size_t>(index % sizes.items)];
            const char* kind = kinds[(index / sizes.items) % 5];
            queue.appendEvent(item.id, kind, std::string("Queue item ") + kind + ".", std::nullopt,
                              std::nullopt, item.addedAt);
        }
    });
}

// The one token of the backend, as the keyring would give it.
class StoredToken final : public TokenStore {
public:
    std::optional<std::string> token(std::string_view) const override { return ::token; }
    void saveToken(std::string_view, std::string_view) const override {}
    void deleteToken(std::string_view) const override {}
};

// Notes the first paint of the main window.
class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget& window, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
        window.installEventFilter(this);
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            onPaint_();
        }
        return false;
    }

private:
    std::function<void()> onPaint_;
    bool painted_ = false;
};

bool parse(int argc, char** argv, Sizes& sizes) {
    long long* const fields[] = {&sizes.items,     &sizes.attempts, &sizes.events,
                                 &sizes.processed, &sizes.bugs,     &sizes.seconds};
    for (int index = 1; index < argc && index <= 6; ++index) {
        *fields[index - 1] = std::atoll(argv[index]);
    }
    return argc <= 7 && sizes.items >= 1 && sizes.attempts >= 0 && sizes.events >= 0 &&
           sizes.processed >= 0 && sizes.processed <= sizes.items && sizes.bugs >= 0 &&
           sizes.seconds >= 1;
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    Sizes sizes;
    if (!parse(argc, argv, sizes)) {
        std::fprintf(stderr,
                     "usage: %s [items >= 1] [attempts] [events] [processed <= items] "
                     "[bugs] [seconds >= 1]\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const ScratchFolder folder;
    testing::TestBackendProcess backend(OSTREL_TEST_BACKEND_PATH, backendSeed(sizes), 0,
                                        testing::TestBackendProcess::RequestLines::quiet);
    const FileLocations::Environment environment{{"BRAVIK_OSTREL_HOME", folder / "data"},
                                                 {"CODEX_HOME", folder / "codex"},
                                                 {"HOME", folder.path()}};
    std::filesystem::create_directories(FileLocations::ostrelHome(environment));
    buildStore(sizes, FileLocations::databasePath(FileLocations::ostrelHome(environment)).string(),
               backend.baseURL());
    auto preferences =
        std::make_shared<Preferences>(QString::fromStdString(folder / "BravikOstrel.ini"));
    preferences->setText(PreferenceKey::backendBaseURL, backend.baseURL());

    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    const TaskRuntime runtime;
    Icons::setUpTheme();
    double firstWindowMs = 0;
    double itemsMs = -1;
    double bugsMs = -1;
    double responsiveMs = -1;
    double maxStallMs = 0;
    long long rss = 0;
    {
        BravikOstrelApp app(AppModelDependencies{std::make_shared<StoredToken>(), preferences,
                                                 environment, systemClock(), Timing{},
                                                 AgentPlaces{}},
                            [](BravikOstrelApp& shell) {
                                return new MainWindowView(shell.model(), Theme::standard(),
                                                          [&shell] { shell.openSettingsWindow(); });
                            });
        // The program's own event loop runs throughout, as it would.
        QEventLoop loop;
        const FirstPaint firstPaint(app.mainWindow(), [&] { loop.quit(); });
        app.launch();
        if (!firstPaint.painted()) {
            loop.exec();
        }
        firstWindowMs = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;

        const AppModel& model = app.model();
        QElapsedTimer sinceWindow;
        sinceWindow.start();
        const auto msSinceWindow = [&] {
            return static_cast<double>(sinceWindow.nsecsElapsed()) / 1e6;
        };
        QObject::connect(&model, &AppModel::queueItemsChanged, [&] {
            if (itemsMs < 0 && model.queueItems().size() == static_cast<std::size_t>(sizes.items)) {
                itemsMs = msSinceWindow();
            }
        });
        QObject::connect(&model, &AppModel::bugsChanged, [&] {
            if (bugsMs < 0 && model.bugs().size() == static_cast<std::size_t>(sizes.bugs)) {
                bugsMs = msSinceWindow();
            }
        });
        QElapsedTimer sinceTick;
        sinceTick.start();
        // The run lasts the seconds asked for, and longer while the window is not yet
        // responsive (a slow machine), up to a minute more.
        const qint64 endMs = sizes.seconds * 1000;
        const qint64 limitMs = endMs + 60'000;
        StallMeter stalls([&] {
            // On time: within a frame of 16 ms.
            if (sinceTick.restart() <= 16 && responsiveMs < 0 && itemsMs >= 0 && bugsMs >= 0) {
                responsiveMs = msSinceWindow();
            }
            const qint64 elapsed = sinceWindow.elapsed();
            if ((elapsed >= endMs && responsiveMs >= 0) || elapsed >= limitMs) {
                loop.quit();
            }
        });
        stalls.start();
        loop.exec();
        stalls.stop();
        maxStallMs = stalls.maxStallMs();
        rss = statusBytes("VmRSS");
    }
    TaskRuntime::drain(std::chrono::seconds(5));

    std::printf("items: %lld, attempts: %lld, events: %lld, processed: %lld, bugs: %lld\n",
                sizes.items, sizes.attempts, sizes.events, sizes.processed, sizes.bugs);
    std::printf("seconds: %lld\n", sizes.seconds);
    std::printf("first_window_ms: %.1f\n", firstWindowMs);
    // From the first window on.
    std::printf("store_items_ms: %.1f\n", itemsMs);
    std::printf("backend_bugs_ms: %.1f\n", bugsMs);
    if (responsiveMs < 0) {
        std::printf("responsive_ms: never\n");
    } else {
        std::printf("responsive_ms: %.1f\n", responsiveMs);
    }
    std::printf("max_gui_stall_ms: %.1f\n", maxStallMs);
    std::printf("rss_mib: %.1f\n", static_cast<double>(rss) / (1 << 20));
    return 0;
}
