#pragma once

#include "TerminalTabs/TerminalSessionModel.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

// A model for the terminal host and the tab views that records every hook it is given, in
// order, as text lines ("started <session> <pid>", "output <session> <bytes>", ...).
class RecordingSessionModel final : public TerminalSessionModel {
    Q_OBJECT

public:
    explicit RecordingSessionModel(std::shared_ptr<CodexRunner> runner);

    TerminalTabStore& terminalTabs() override { return tabs_; }
    std::optional<BugQueueItem> selectedQueueItem() const override { return selectedItem; }
    QCoro::Task<> selectBug(std::string bugID, bool forceReload) override;
    TimePoint now() const override { return clock; }

    void handleRunnerStarted(const Uuid& sessionID, std::int32_t pid, TimePoint date) override;
    void handleRunnerOutput(const Uuid& sessionID, const std::string& bytes,
                            TimePoint date) override;
    void handleRunnerExited(const Uuid& sessionID, std::int32_t exitCode, TimePoint date) override;
    void handleRunnerFailed(const Uuid& sessionID, const std::string& message,
                            TimePoint date) override;
    void handleUserInterrupt(const Uuid& sessionID, TimePoint at) override;
    QCoro::Task<> closeTerminalTab(std::shared_ptr<TerminalTab> tab) override;
    QCoro::Task<> retrySelectedQueueItem() override;

    // Announces a change, as the model does after any published change.
    void announceChange() { emit changed(); }

    std::vector<std::string> calls;
    // The dates given with the output batches, in order.
    std::vector<TimePoint> outputDates;
    std::optional<BugQueueItem> selectedItem;
    TimePoint clock = TimePoint(std::chrono::seconds(1'780'000'000));

private:
    void record(std::string line);

    TerminalTabStore tabs_;
};

} // namespace ostrel::testing
