// How fast the agent's output reaches the screen: the test agent floods coloured UTF-8 lines
// through the runner, the terminal host and an offscreen terminal view of 120 by 40 cells,
// and then, for comparison, through the runner alone. While the host runs, a 5 ms timer on
// the GUI thread measures the longest gap between its ticks: the longest the GUI stalled.
//
// Prints the MiB/s of both, the most output waiting at once (in the host's inbox and the
// view's queue), the peak resident memory, then `max_gui_stall_ms: X` (goal: below 50) and
// last `ratio_vs_runner: X` (the host's time over the runner's; 1 means no slower).
//
// Full run (a release build; the sanitizer build is several times slower):
//   cmake --build build/release --target terminal_host
//   QT_QPA_PLATFORM=offscreen build/release/bench/terminal_host/terminal_host 256
// The argument is the amount of output in MiB (default 256).

#include "Agent/LocalPTYCodexRunner.h"
#include "Runtime/TaskRuntime.h"
#include "Support/GuiBench.h"
#include "Support/Measure.h"
#include "TerminalTabs/CodexTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// A model that only notes the end of the session.
class CountingModel final : public TerminalSessionModel {
public:
    explicit CountingModel(std::shared_ptr<CodexRunner> runner) : tabs_(std::move(runner)) {}

    TerminalTabStore& terminalTabs() override { return tabs_; }
    std::optional<BugQueueItem> selectedQueueItem() const override { return std::nullopt; }
    QCoro::Task<> selectBug(std::string, bool) override { co_return; }
    void handleRunnerOutput(const Uuid&, const std::string& bytes, TimePoint) override {
        received += bytes.size();
    }
    void handleRunnerExited(const Uuid&, std::int32_t code, TimePoint) override { exitCode = code; }

    std::size_t received = 0;
    std::optional<std::int32_t> exitCode;

private:
    TerminalTabStore tabs_;
};

StartSessionRequest floodRequest(const ScratchFolder& folder, std::size_t bytes) {
    StartSessionRequest request;
    request.sessionID = Uuid::random();
    request.repoPath = folder.path();
    request.launchCommand = {OSTREL_TEST_AGENT_PATH};
    request.environment = {{"PATH", "/usr/bin:/bin"},
                           {"TEST_AGENT_FLOOD_BYTES", std::to_string(bytes)}};
    request.transcriptANSIPath = folder / "transcript.ansi";
    request.transcriptTextPath = folder / "transcript.txt";
    request.columns = 120;
    request.rows = 40;
    return request;
}

struct HostRun {
    double seconds = 0;
    double maxStallMs = 0;
    std::size_t peakPending = 0;
};

HostRun throughHost(const ScratchFolder& folder, std::size_t bytes) {
    auto runner = std::make_shared<LocalPTYCodexRunner>();
    CountingModel model(runner);
    TerminalTab::Setup setup;
    setup.bugID = "3f2a9c1b";
    setup.request = floodRequest(folder, bytes);
    const auto tab = model.terminalTabs().addTab(std::make_shared<TerminalTab>(setup));
    HostWindow window;
    CodexTerminalView host(tab, model, runner);
    window.hold(host);

    HostRun run;
    StallMeter stalls([&] {
        run.peakPending = std::max(run.peakPending, host.coordinator().pendingOutputBytes() +
                                                        host.terminal().pendingOutputBytes());
    });
    QElapsedTimer elapsed;
    elapsed.start();
    stalls.start();
    runUntil([&] { return model.exitCode && host.terminal().pendingOutputBytes() == 0; });
    run.seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    stalls.stop();
    run.maxStallMs = stalls.maxStallMs();
    if (model.received != bytes || *model.exitCode != 0) {
        std::fprintf(stderr, "the host received %zu bytes of %zu, exit %d\n", model.received, bytes,
                     *model.exitCode);
        std::exit(1);
    }
    std::printf("host_columns_rows: %dx%d\n", host.terminal().terminalColumns(),
                host.terminal().terminalRows());
    return run;
}

double throughRunner(const ScratchFolder& folder, std::size_t bytes) {
    LocalPTYCodexRunner runner;
    const StartSessionRequest request = floodRequest(folder, bytes);
    std::mutex mutex;
    std::condition_variable ended;
    bool exited = false;
    runner.events(request.sessionID, [&](const RunnerEvent& event) {
        if (event.as<RunnerEvent::Exited>()) {
            const std::lock_guard lock(mutex);
            exited = true;
            ended.notify_all();
        }
    });
    return secondsOf([&] {
        runner.startSession(request);
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return exited; });
    });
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

    const HostRun host = throughHost(folder, bytes);
    const double runner = throughRunner(folder, bytes);
    std::printf("mebibytes: %lld\n", mebibytes);
    std::printf("host_mib_per_second: %.1f\n", static_cast<double>(mebibytes) / host.seconds);
    std::printf("runner_mib_per_second: %.1f\n", static_cast<double>(mebibytes) / runner);
    std::printf("peak_pending_bytes: %zu\n", host.peakPending);
    std::printf("peak_rss_mib: %.1f\n", static_cast<double>(statusBytes("VmHWM")) / (1 << 20));
    std::printf("max_gui_stall_ms: %.1f\n", host.maxStallMs);
    std::printf("ratio_vs_runner: %.3f\n", host.seconds / runner);
    return 0;
}
