// What a flood of the agent's output costs the program as its user runs it: the program itself
// (see Support/ProgramRun.h), its main window offscreen, starts the automatic queue, whose
// test agent prints the given MiB of coloured UTF-8 lines into the queue's terminal tab, shown,
// while a key is typed into that tab every 100 ms. Another thread pings the GUI thread every
// 10 ms: it posts a call to it and waits until the call has run.
//
// Prints the setting (`allocator:` first: see chooseAllocator), then `mib_per_second: X` (from
// the first byte in the raw transcript until the tab has shown the last), `processor_seconds:
// X` (the whole process's, over the same time), `ping_median_ms`, `ping_p99_ms` and last
// `ping_max_ms`. The allocator as glibc leaves it, and as the build before set it up, run side by
// side in one build through OSTREL_BENCH_ALLOCATOR.
//
// Full run (a release build; the sanitizer build is several times slower), with the keyring:
//   cmake --build build/release --target program_flood test_agent test_backend
//   scripts/with-keyring.sh build/release/bench/program_flood/program_flood 256
// The argument is the amount of output in MiB (default 256).

#include "Store/Database.h"
#include "Support/ProgramRun.h"
#include "TerminalTabs/RecordingTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The milliseconds between a call posted to the GUI thread and its run, every 10 ms.
class GuiPinger {
public:
    GuiPinger()
        : thread_([this] {
              while (!stop_) {
                  const auto sent = std::chrono::steady_clock::now();
                  auto answered = std::make_shared<std::promise<void>>();
                  std::future<void> answer = answered->get_future();
                  QMetaObject::invokeMethod(
                      qApp, [answered] { answered->set_value(); }, Qt::QueuedConnection);
                  answer.wait();
                  latencies_.push_back(std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - sent)
                                           .count());
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              done_ = true;
          }) {}

    // Stops, running the GUI thread's events meanwhile so that the last ping is answered.
    std::vector<double> stop() {
        stop_ = true;
        while (!done_) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        thread_.join();
        return latencies_;
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> done_ = false;
    std::vector<double> latencies_; // the pinging thread's until done_
    std::thread thread_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The queue tab's terminal, once shown.
RecordingTerminalView* shownTerminal() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* view = dynamic_cast<RecordingTerminalView*>(widget); view && view->isVisible()) {
            return view;
        }
    }
    return nullptr;
}

std::uintmax_t fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

} // namespace

int main(int argc, char** argv) {
    chooseAllocator();
    const long long mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(mebibytes) << 20;
    ProgramSettings settings;
    // The agent stays after its flood, and its tab with it, until the program quits.
    settings.environment = {{"TEST_AGENT_FLOOD_BYTES", std::to_string(bytes)},
                            {"TEST_AGENT_HOLD_AFTER_FLOOD", "1"}};
    ProgramRun program(settings);

    std::optional<std::filesystem::path> transcript;
    std::optional<QElapsedTimer> flooding;
    double processorAtStart = 0;
    int quietTicks = 0;
    bool measured = false;
    QTimer ticker;
    QTimer typist;
    std::unique_ptr<GuiPinger> pinger;
    const auto drive = [&] {
        QObject::connect(&typist, &QTimer::timeout, [] {
            if (RecordingTerminalView* view = shownTerminal()) {
                QApplication::postEvent(
                    view, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
                QApplication::postEvent(
                    view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"));
            }
        });
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!transcript) {
                Database store(program.databasePath().string());
                const auto rows = store.query("SELECT transcript_ansi_path FROM session_attempts");
                if (rows.empty()) {
                    return;
                }
                transcript = *rows.front().at("transcript_ansi_path").textValue();
            }
            if (!flooding) {
                if (fileSize(*transcript) == 0) {
                    return;
                }
                flooding.emplace();
                flooding->start();
                processorAtStart = processorSeconds();
                pinger = std::make_unique<GuiPinger>();
                typist.start(100);
            }
            RecordingTerminalView* view = shownTerminal();
            const bool shown = view && view->pendingOutputBytes() == 0 &&
                               fileSize(*transcript) >= bytes;
            quietTicks = shown ? quietTicks + 1 : 0;
            if (quietTicks < 3) {
                return;
            }
            const double seconds = static_cast<double>(flooding->nsecsElapsed()) / 1e9;
            const double processor = processorSeconds() - processorAtStart;
            ticker.stop();
            typist.stop();
            const std::vector<double> pings = pinger->stop();
            std::printf("mebibytes: %lld\n", mebibytes);
            std::printf("mib_per_second: %.1f\n", static_cast<double>(mebibytes) / seconds);
            std::printf("processor_seconds: %.2f\n", processor);
            std::printf("pings: %zu\n", pings.size());
            std::printf("ping_median_ms: %.2f\n", percentile(pings, 0.5));
            std::printf("ping_p99_ms: %.2f\n", percentile(pings, 0.99));
            std::printf("ping_max_ms: %.2f\n", percentile(pings, 1));
            std::fflush(stdout);
            measured = true;
            QCoreApplication::quit();
        });
        ticker.start(5);
    };
    const int status = program.run(argc, argv, drive);
    if (!measured) {
        std::fprintf(stderr, "the program ended before the flood was shown (status %d)\n", status);
        return 1;
    }
    return status;
}
