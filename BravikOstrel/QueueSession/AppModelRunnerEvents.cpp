#include "AppModel/AppModel.h"

namespace ostrel {

bool AppModel::shouldPersistLastOutput(TimePoint at) {
    return throttleLastOutput(activeLastOutputPersistedAt_, at);
}

void AppModel::handleRunnerStarted(const Uuid& sessionID, std::int32_t pid, TimePoint date) {
    const auto tab = terminalTabs_.tabForSessionID(sessionID);
    if (!tab) {
        return;
    }
    const std::string banner = "[Codex started, pid " + std::to_string(pid) + "]";
    tab->appendBanner(banner);
    tab->setIsRunning(true);

    if (tab->kind() == TerminalTab::Kind::resume) {
        if (!tab->attemptID) {
            return;
        }
        const Uuid attemptID = *tab->attemptID;
        if (!tab->codexSessionID()) {
            tab->codexSessionCaptureTask =
                startCodexSessionCapture(tab->bugID(), tab->request().repoPath, date, sessionID,
                                         tab->queueItemID(), attemptID);
        }
        if (sessionAttemptRepository_) {
            Tasks::detach(
                Worker::store,
                [](SessionAttemptRepository& attempts, const Uuid& id, std::int32_t processID) {
                    attempts.markRunning(id, processID);
                },
                *sessionAttemptRepository_, attemptID, pid);
        }
        return;
    }

    // A session the user is stopping (its pause is under way) is not taken up.
    if (activeSessionID_ != sessionID || !activeSessionQueueItemID_ || !activeAttemptID_ ||
        !activeCompletionState_ || manualQueueStopSessionID_ == sessionID) {
        return;
    }
    const Uuid itemID = *activeSessionQueueItemID_;
    const Uuid attemptID = *activeAttemptID_;
    const std::string bugID = activeCompletionState_->bugID;
    appendTranscriptBanner(banner);
    setIsSessionRunning(true);
    startInitialPromptSend(sessionID);
    if (!activeCodexSessionID_ && activeTerminalRequest_ && !tab->codexSessionID()) {
        tab->codexSessionCaptureTask = startCodexSessionCapture(
            bugID, activeTerminalRequest_->repoPath, date, sessionID, itemID, attemptID);
    }

    // In the attempt's folder, where its transcripts go, so that the next launch can end what
    // is left of its session should this run be killed outright.
    agentProcessRecorder_->record(
        sessionID, std::filesystem::path(tab->request().transcriptANSIPath).parent_path());
    startTask("mark running",
              [this, sessionID, pid, itemID, attemptID, bugID, date]() -> QCoro::Task<> {
                  // Each await lets other work run: the session may have been failed, and the next
                  // one started, meanwhile. Its watch must not take the place of the next one's.
                  try {
                      if (sessionAttemptRepository_) {
                          co_await Tasks::run(
                              Worker::store,
                              [](SessionAttemptRepository& attempts, const Uuid& id,
                                 std::int32_t processID) { attempts.markRunning(id, processID); },
                              *sessionAttemptRepository_, attemptID, pid);
                      }
                      if (!tracksSession(sessionID)) {
                          co_return;
                      }
                      if (queueManager_) {
                          co_await Tasks::run(
                              Worker::store,
                              [](const std::shared_ptr<QueueManager>& manager, const Uuid& id,
                                 const Uuid& session) { manager->markRunning(id, session); },
                              queueManager_, itemID, sessionID);
                          passRoadPoint("running");
                      }
                      if (!tracksSession(sessionID)) {
                          co_return;
                      }
                      co_await reloadLocalState();
                  } catch (const std::exception& error) {
                      setErrorMessage(error.what());
                      co_return;
                  }
                  if (!tracksSession(sessionID)) {
                      co_return;
                  }
                  // Comments count from the moment the agent started, not from the queue start.
                  const CompletionPollState state{sessionID, itemID, bugID, date, std::nullopt};
                  startCompletionPolling(state, attemptID);
                  startTimeoutWatchdog(state, attemptID, itemID);
              });
}

void AppModel::handleRunnerOutput(const Uuid& sessionID, const std::string& bytes, TimePoint date) {
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID);
        tab && tab->kind() == TerminalTab::Kind::resume && tab->attemptID) {
        tab->lastOutputAt = date;
        if (tab->shouldPersistLastOutput(date) && sessionAttemptRepository_) {
            Tasks::detach(
                Worker::store,
                [](SessionAttemptRepository& attempts, const Uuid& id, TimePoint at) {
                    attempts.markLastOutput(id, at);
                },
                *sessionAttemptRepository_, *tab->attemptID, date);
        }
    }

    if (activeSessionID_ != sessionID || !activeAttemptID_) {
        return;
    }
    // Fed here, in the order the output came: the monitor finds a prompt marker split across
    // two batches only when it sees them in order.
    if (activePromptReadinessMonitor_) {
        activePromptReadinessMonitor_->recordOutput(bytes, date);
    }
    activeLastOutputAt_ = date;
    if (shouldPersistLastOutput(date) && sessionAttemptRepository_) {
        Tasks::detach(
            Worker::store,
            [](SessionAttemptRepository& attempts, const Uuid& id, TimePoint at) {
                attempts.markLastOutput(id, at);
            },
            *sessionAttemptRepository_, *activeAttemptID_, date);
    }
}

} // namespace ostrel
