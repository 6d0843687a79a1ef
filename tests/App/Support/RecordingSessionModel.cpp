/*
 * Implements each session hook by appending one text line to calls; for output, the date also goes
 * to outputDates. Nothing is started, selected or closed, and the coroutine hooks finish without
 * suspending.
 */
#include "App/Support/RecordingSessionModel.h"

namespace ostrel::testing {

RecordingSessionModel::RecordingSessionModel(std::shared_ptr<CodexRunner> runner)
    : tabs_(std::move(runner)) {
    // Forwards the tab store's changes as the model's own changed signal, so views watching the
    // model see tab edits.
    connect(&tabs_, &TerminalTabStore::changed, this, &TerminalSessionModel::changed);
}

QCoro::Task<> RecordingSessionModel::selectBug(std::string bugID, bool forceReload) {
    // Gives, for example, "selectBug 42 reload" on a forced reload and "selectBug 42" otherwise.
    record("selectBug " + bugID + (forceReload ? " reload" : ""));
    co_return;
}

void RecordingSessionModel::handleRunnerStarted(const Uuid& sessionID, std::int32_t pid,
                                                TimePoint) {
    record("started " + sessionID.toString() + " " + std::to_string(pid));
}

void RecordingSessionModel::handleRunnerOutput(const Uuid& sessionID, const std::string& bytes,
                                               TimePoint date) {
    outputDates.push_back(date);
    // The bytes are recorded as given, so a batch that contains a newline stays one entry.
    record("output " + sessionID.toString() + " " + bytes);
}

void RecordingSessionModel::handleRunnerExited(const Uuid& sessionID, std::int32_t exitCode,
                                               TimePoint) {
    record("exited " + sessionID.toString() + " " + std::to_string(exitCode));
}

void RecordingSessionModel::handleRunnerFailed(const Uuid& sessionID, const std::string& message,
                                               TimePoint) {
    record("failed " + sessionID.toString() + " " + message);
}

void RecordingSessionModel::handleUserInterrupt(const Uuid& sessionID, TimePoint) {
    record("interrupt " + sessionID.toString());
}

QCoro::Task<> RecordingSessionModel::closeTerminalTab(std::shared_ptr<TerminalTab> tab) {
    // Only the tab's id is recorded; the tab stays in the store.
    record("closeTerminalTab " + tab->id().toString());
    co_return;
}

QCoro::Task<> RecordingSessionModel::retrySelectedQueueItem() {
    record("retrySelectedQueueItem");
    co_return;
}

void RecordingSessionModel::record(std::string line) {
    calls.push_back(std::move(line));
}

} // namespace ostrel::testing
