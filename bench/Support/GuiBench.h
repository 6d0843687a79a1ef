#pragma once

#include "AppModel/TokenStore.h"
#include "TerminalTabs/CodexTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

// What the benchmarks of the GUI share: a signed-out keyring, waiting on the GUI thread, the
// terminal host's benchmark size and the measure of the GUI's stalls.
namespace ostrel::bench {

// How often the stall meter ticks.
constexpr int tickMs = 5;

// The keyring of a user who never signs in: no token is ever asked for.
class NoTokens final : public TokenStore {
public:
    std::optional<std::string> token(std::string_view) const override { return std::nullopt; }
    void saveToken(std::string_view, std::string_view) const override {}
    void deleteToken(std::string_view) const override {}
};

// Waits on the GUI thread until the condition holds, sleeping between events as the
// application's event loop does (a spinning wait would take a core from the threads measured).
template <typename Condition> void runUntil(Condition condition) {
    while (!condition()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// A window with room for 120 by 40 cells, on screen and painted before the host goes into it,
// as a tab opens in a main window that is already shown: the first paint of a new window
// touches every page of its freshly allocated backing store, which is the window's cost, not
// the host's.
class HostWindow {
public:
    HostWindow() {
        // The terminal's size hint holds 80 by 24 cells.
        TerminalView probe;
        probe.setTerminalFont(CodexTerminalView::terminalFont());
        window_.resize(static_cast<int>(probe.sizeHint().width() * 1.5) + 2,
                       static_cast<int>(probe.sizeHint().height() * 40.0 / 24.0) + 2);
        new QVBoxLayout(&window_);
        window_.layout()->setContentsMargins(0, 0, 0, 0);
        window_.show();
        settle();
    }

    void hold(CodexTerminalView& host) {
        window_.layout()->addWidget(&host);
        host.show();
    }

private:
    void settle() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 200) {
            QApplication::processEvents();
        }
    }

    QWidget window_;
};

// A timer on the GUI thread that ticks every `tickMs` while it runs and keeps the longest gap
// between its ticks: the longest the GUI stalled. `onTick` runs at every tick.
class StallMeter {
public:
    explicit StallMeter(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
        ticker_.setInterval(tickMs);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            maxStallMs_ = std::max(maxStallMs_, static_cast<double>(sinceTick_.elapsed()));
            sinceTick_.restart();
            if (onTick_) {
                onTick_();
            }
        });
    }

    void start() {
        sinceTick_.start();
        ticker_.start();
    }
    void stop() { ticker_.stop(); }
    double maxStallMs() const { return maxStallMs_; }

private:
    std::function<void()> onTick_;
    QElapsedTimer sinceTick_;
    QTimer ticker_;
    double maxStallMs_ = 0;
};

} // namespace ostrel::bench
