/*
 * Gives the hooks their defaults: now reads the system clock, each runner event hook and the
 * interrupt hook do nothing, and both coroutine actions finish at once without acting.
 */
#include "TerminalTabs/TerminalSessionModel.h"

namespace ostrel {

TimePoint TerminalSessionModel::now() const {
    return std::chrono::system_clock::now();
}

void TerminalSessionModel::handleRunnerStarted(const Uuid&, std::int32_t, TimePoint) {}

void TerminalSessionModel::handleRunnerOutput(const Uuid&, const std::string&, TimePoint) {}

void TerminalSessionModel::handleRunnerExited(const Uuid&, std::int32_t, TimePoint) {}

void TerminalSessionModel::handleRunnerFailed(const Uuid&, const std::string&, TimePoint) {}

void TerminalSessionModel::handleUserInterrupt(const Uuid&, TimePoint) {}

QCoro::Task<> TerminalSessionModel::closeTerminalTab(std::shared_ptr<TerminalTab>) {
    co_return;
}

QCoro::Task<> TerminalSessionModel::retrySelectedQueueItem() {
    co_return;
}

} // namespace ostrel
