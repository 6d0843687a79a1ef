// What a flood of the agent's output costs the model of the automatic queue: the test agent,
// started by the model as its active queue session, floods coloured UTF-8 lines through the
// runner, the terminal host with its offscreen 120 by 40 view, and the model's output handler
// (readiness monitor, latest-output time and its throttled writes to the store). A 5 ms timer
// on the GUI thread measures the longest gap between its ticks: the longest the GUI stalled.
// A trigger in the store counts the writes of the attempt's latest-output time.
//
// Prints `mib_per_second: X` (from the start of the session until the view has taken the
// last byte), `max_gui_stall_ms: X` (goal: below 50) and last
// `last_output_writes_per_second: X` (at most 1 by design).
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target queue_session_output
//   QT_QPA_PLATFORM=offscreen build/release/bench/queue_session_output/queue_session_output 256
// The argument is the amount of output in MiB (default 256).

#include "AppModel/AppModel.h"
#include "Runtime/TaskRuntime.h"
#include "Store/Database.h"
#include "Store/MappingRepository.h"
#include "Support/GuiBench.h"
#include "Support/Measure.h"
#include "TerminalTabs/CodexTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// A review follow-up of the mapped app in the automatic queue: it starts without the backend.
void storeQueue(const std::shared_ptr<Database>& database, const std::string& repo) {
    MappingRepository(database).upsert(
        AppMapping{"com.example.notes", std::nullopt, "Notes", repo, std::nullopt, "main", ""});
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = "3f2a9c1b";
    item.appName = "Notes";
    item.bundleID = "com.example.notes";
    item.bugURL = "https://bravik.example.com/v1/bugs/view/3f2a9c1b";
    item.goalFlow = QueueItemGoalFlow::addressReview;
    item.createdAt = item.addedAt = std::chrono::system_clock::now();
    QueueRepository(database).insert(item);
    database->execute("CREATE TABLE bench_writes (n INTEGER NOT NULL)");
    database->execute("INSERT INTO bench_writes VALUES (0)");
    database->execute("CREATE TRIGGER bench_last_output AFTER UPDATE OF last_output_at ON "
                      "session_attempts BEGIN UPDATE bench_writes SET n = n + 1; END");
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const TaskRuntime runtime;
    const std::size_t bytes = static_cast<std::size_t>(mebibytes) << 20;
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "repo");

    auto preferences = std::make_shared<Preferences>(QString::fromStdString(folder / "prefs.ini"));
    preferences->setText(PreferenceKey::codexPath, OSTREL_TEST_AGENT_PATH);
    AgentPlaces places;
    places.instructionFolder = OSTREL_INSTRUCTION_FOLDER;
    AppModel model(AppModelDependencies{std::make_shared<NoTokens>(),
                                        preferences,
                                        {{"BRAVIK_OSTREL_HOME", folder / "data"},
                                         {"HOME", folder.path()},
                                         {"SHELL", "/bin/bash"},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"TEST_AGENT_FLOOD_BYTES", std::to_string(bytes)}},
                                        systemClock(),
                                        Timing{},
                                        places});

    bool opened = false;
    const TaskHandle open = Tasks::start("open", {&model}, [&]() -> QCoro::Task<> {
        co_await model.openDatabaseIfNeeded(true);
        opened = true;
    });
    runUntil([&] { return !open.isRunning(); });
    if (!opened) {
        std::fprintf(stderr, "the store did not open\n");
        return 1;
    }
    storeQueue(model.database(), folder / "repo");

    QElapsedTimer elapsed;
    elapsed.start();
    const TaskHandle start =
        Tasks::start("start", {&model}, [&] { return model.startQueueSession(); });
    runUntil([&] { return !start.isRunning(); });
    const auto tab =
        model.terminalTabs().tabs().empty() ? nullptr : model.terminalTabs().tabs().front();
    if (!tab) {
        std::fprintf(stderr, "no session started: %s\n", model.errorMessage().value_or("").c_str());
        return 1;
    }
    std::atomic<bool> exited = false;
    model.terminalTabs().runner()->events(tab->sessionID(), [&](const RunnerEvent& event) {
        if (event.as<RunnerEvent::Exited>()) {
            exited = true;
        }
    });
    HostWindow window;
    CodexTerminalView host(tab, model, model.terminalTabs().runner());
    window.hold(host);

    StallMeter stalls;
    stalls.start();
    runUntil([&] {
        return exited && host.coordinator().pendingOutputBytes() == 0 &&
               host.terminal().pendingOutputBytes() == 0;
    });
    const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    stalls.stop();
    // The last write may still be on its way to the store.
    const TaskHandle settle = Tasks::start(
        "settle", {&model}, [&]() -> QCoro::Task<> { co_await model.reloadLocalState(); });
    runUntil([&] { return !settle.isRunning(); });
    const auto counted = model.database()->query("SELECT n FROM bench_writes");
    const long long writes = *counted.at(0).at("n").integerValue();

    std::printf("mebibytes: %lld\n", mebibytes);
    std::printf("mib_per_second: %.1f\n", static_cast<double>(mebibytes) / seconds);
    std::printf("max_gui_stall_ms: %.1f\n", stalls.maxStallMs());
    std::printf("last_output_writes: %lld\n", writes);
    std::printf("last_output_writes_per_second: %.2f\n", static_cast<double>(writes) / seconds);
    return 0;
}
