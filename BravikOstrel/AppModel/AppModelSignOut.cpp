#include "AppModel/AppModel.h"

namespace ostrel {

void AppModel::signOut() {
    // Every task of this sign-in ends at its next await, also those whose handles are not kept
    // (a completion being handled, a monitor pass, a session being started, a connect): none
    // writes or starts anything for the old sign-in from now on.
    delete signInScope_;
    signInScope_ = new QObject(this);
    if (const auto account = normalizedBaseURL()) {
        // On the keyring's own worker, so that it stays in order with the save of a sign-in
        // that follows at once.
        Tasks::detach(
            Worker::keychain,
            [](const std::shared_ptr<TokenStore>& store, const std::string& name) {
                store->deleteToken(name);
            },
            keychain_, *account);
    }
    for (TaskHandle* task :
         {&pollTask_, &inReviewMonitorTask_, &completionPollTask_, &timeoutWatchdogTask_,
          &initialPromptSendTask_, &terminalForceTerminationTask_, &completionAdvanceFallbackTask_,
          &codexSessionCaptureTask_}) {
        task->reset();
    }
    setApps({});
    setBugs({});
    setSelectedBugID(std::nullopt);
    setSelectedQueueItemID(std::nullopt);
    setSelectedDetail(std::nullopt);
    setSelectedDetailCodexSessionID(std::nullopt);
    const auto tabs = terminalTabs_.tabs();
    for (const auto& tab : tabs) {
        terminalTabs_.closeTab(tab->id(), true, true);
    }
    setActiveSessionID(std::nullopt);
    setActiveSessionQueueItemID(std::nullopt);
    setActiveTranscriptTextPath(std::nullopt);
    setActiveGoalText({});
    setActiveTerminalRequest(std::nullopt);
    setTerminalInputRequest(std::nullopt);
    setTerminalTerminationRequestID(std::nullopt);
    setConflictingPullRequestBugIDs({});
    activePromptReadinessMonitor_.reset();
    activeCodexSessionID_.reset();
    manualQueueStopSessionID_.reset();
    isCheckingMergedInReviewBugs_ = false;
    activeCompletionState_.reset();
    activeAttemptID_.reset();
    activeLastOutputAt_.reset();
    activeLastOutputPersistedAt_.reset();
    activeLastCommentPollWithNewCommentAt_.reset();
    activeExitedAt_.reset();
    activeExitCode_.reset();
    setIsSessionRunning(false);
    setTerminalTranscript({});
    setToken({});
    setCredentialsRequired(true);
}

bool AppModel::consumeSettingsSheetPresentation() {
    const bool shown = repositorySettingsPresented_ || permissionsPresented_;
    setRepositorySettingsPresented(false);
    setPermissionsPresented(false);
    return shown;
}

} // namespace ostrel
