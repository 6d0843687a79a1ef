/*
 * Keeps the model's view of its one active session. Banners go to the shared transcript and to the
 * session's tab, two predicates say which session ids still belong to it, and the store methods
 * hand each write of an attempt, a queue item or a queue event to the store worker as a
 * BackgroundJob. The teardown methods differ in how much they clear: releaseActiveSession closes
 * the session's tab and empties its transcript and input before forgetting its ids, tasks and
 * times, while dropActiveSession forgets them but keeps the transcript, the input and the tab.
 */
#include "AppModel/AppModel.h"

namespace ostrel {

void AppModel::appendTranscriptBanner(std::string_view banner) {
    // The whole transcript is set anew from the current text with the banner added.
    setTerminalTranscript(withBanner(terminalTranscript_, banner));
}

void AppModel::appendSessionBanner(const Uuid& sessionID, std::string_view banner) {
    appendTranscriptBanner(banner);
    // A session without a tab gets the banner only in the model's transcript.
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID)) {
        tab->appendBanner(banner);
    }
}

bool AppModel::tracksSession(const Uuid& sessionID) const {
    // Also true for the session whose completion state is still held; a pending terminal request
    // alone does not count here, unlike in isActiveSession.
    return activeSessionID_ == sessionID ||
           (activeCompletionState_ && activeCompletionState_->sessionID == sessionID);
}

bool AppModel::isActiveSession(const Uuid& sessionID) const {
    // Also true for the session that a pending terminal request names; a held completion state
    // alone does not count here, unlike in tracksSession.
    return activeSessionID_ == sessionID ||
           (activeTerminalRequest_ && activeTerminalRequest_->sessionID == sessionID);
}

void AppModel::passRoadPoint(std::string_view point) const {
    // Without a listener the point is dropped.
    if (roadPoint_) {
        roadPoint_(point);
    }
}

BackgroundJob<void> AppModel::storeAttemptInsert(SessionAttemptRecord record) const {
    // The repository is dereferenced when this method is called, so sessionAttemptRepository_ must
    // be set before any of the attempt methods runs. The record is handed to Tasks::run by move,
    // and the job runs on the store worker.
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const SessionAttemptRecord& attempt) {
            attempts.insert(attempt);
        },
        *sessionAttemptRepository_, std::move(record));
}

BackgroundJob<void> AppModel::storeAttemptFailure(const Uuid& attemptID, std::string reason,
                                                  TimePoint endedAt) const {
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const Uuid& id, const std::string& why,
           TimePoint at) { attempts.markFailed(id, why, at); },
        *sessionAttemptRepository_, attemptID, std::move(reason), endedAt);
}

BackgroundJob<void> AppModel::storeAttemptCompletion(const Uuid& attemptID,
                                                     const BKCommentDTO& comment,
                                                     TimePoint endedAt) const {
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const Uuid& id, const BKCommentDTO& found,
           TimePoint at) { attempts.markCompleted(id, found.id, found.createdAt, at); },
        *sessionAttemptRepository_, attemptID, comment, endedAt);
}

BackgroundJob<void> AppModel::storeCancellation(const Uuid& queueItemID) const {
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& manager, const Uuid& id) { manager->cancel(id); },
        queueManager_, queueItemID);
}

BackgroundJob<void> AppModel::storeItemFailure(const Uuid& queueItemID, std::string reason) const {
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& manager, const Uuid& id, const std::string& why) {
            manager->markFailed(id, why);
        },
        queueManager_, queueItemID, std::move(reason));
}

BackgroundJob<void> AppModel::storeResumableNext(const Uuid& queueItemID) const {
    // Both calls run in one job on the store worker: the item is marked resumable before it is
    // queued next.
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& manager, const Uuid& id) {
            manager->markResumable(id);
            manager->queueNext(id);
        },
        queueManager_, queueItemID);
}

BackgroundJob<void> AppModel::storeItemCompletion(const Uuid& queueItemID,
                                                  const Uuid& commentID) const {
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& manager, const Uuid& id, const Uuid& comment) {
            manager->markCompleted(id, comment);
        },
        queueManager_, queueItemID, commentID);
}

BackgroundJob<void> AppModel::storeItemCodexSession(const Uuid& queueItemID,
                                                    const Uuid& codexSessionID,
                                                    bool overwriteExisting) const {
    // overwriteExisting is passed through to setCodexSession; storeCodexSession always passes
    // false.
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
           const Uuid& codexSession,
           bool overwrite) { manager->setCodexSession(itemID, codexSession, overwrite); },
        queueManager_, queueItemID, codexSessionID, overwriteExisting);
}

BackgroundJob<void> AppModel::storeAttemptCodexSession(const Uuid& attemptID,
                                                       const Uuid& codexSessionID) const {
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const Uuid& id, const Uuid& codexSession) {
            attempts.setCodexSession(id, codexSession);
        },
        *sessionAttemptRepository_, attemptID, codexSessionID);
}

QCoro::Task<> AppModel::storeCodexSession(std::optional<Uuid> queueItemID, Uuid attemptID,
                                          Uuid codexSessionID) {
    // The item's session is stored only when there is both an item id and a manager, and it never
    // overwrites one already set.
    if (queueItemID && queueManager_) {
        co_await storeItemCodexSession(*queueItemID, codexSessionID, false);
    }
    // Runs after the item's store has finished, or at once when that store was skipped.
    if (sessionAttemptRepository_) {
        co_await storeAttemptCodexSession(attemptID, codexSessionID);
    }
}

BackgroundJob<void> AppModel::storeQueueEvent(const Uuid& queueItemID, std::string kind,
                                              std::string message, std::optional<Uuid> sessionID,
                                              std::optional<std::string> metadataJSON) const {
    // The event's time is clock_() read when this method is called, not when the worker runs the
    // append.
    return Tasks::run(
        Worker::store,
        [](QueueRepository& repository, const Uuid& itemID, const std::string& eventKind,
           const std::string& text, const std::optional<Uuid>& session,
           const std::optional<std::string>& json,
           TimePoint at) { repository.appendEvent(itemID, eventKind, text, session, json, at); },
        *queueRepository_, queueItemID, std::move(kind), std::move(message), std::move(sessionID),
        std::move(metadataJSON), clock_());
}

void AppModel::clearActiveSessionState() {
    // Must run while activeSessionID_ is still set, because the tab is found by it;
    // releaseActiveSession therefore calls this before forgetActiveSession.
    if (activeSessionID_) {
        if (const auto tab = terminalTabs_.tabForSessionID(*activeSessionID_)) {
            terminalTabs_.closeTab(tab->id(), true, true);
        }
    }
    initialPromptSendTask_.reset();
    terminalForceTerminationTask_.reset();
    activeCodexSessionID_.reset();
    activePromptReadinessMonitor_.reset();
    setActiveTerminalRequest(std::nullopt);
    setTerminalInputRequest(std::nullopt);
    setTerminalTerminationRequestID(std::nullopt);
    setActiveGoalText("");
    setActiveTranscriptTextPath(std::nullopt);
    setTerminalInput("");
    setTerminalTranscript("");
}

void AppModel::forgetActiveSession() {
    // Clears ids, tasks and timestamps only; the transcript, the input, the terminal requests and
    // the tab are left as they are.
    setActiveSessionID(std::nullopt);
    setActiveSessionQueueItemID(std::nullopt);
    activeAttemptID_.reset();
    activeCompletionState_.reset();
    activePromptReadinessMonitor_.reset();
    activeCodexSessionID_.reset();
    initialPromptSendTask_.reset();
    terminalForceTerminationTask_.reset();
    completionAdvanceFallbackTask_.reset();
    completionPollTask_.reset();
    timeoutWatchdogTask_.reset();
    activeLastOutputAt_.reset();
    activeLastOutputPersistedAt_.reset();
    activeLastCommentPollWithNewCommentAt_.reset();
    activeExitedAt_.reset();
    activeExitCode_.reset();
    setIsSessionRunning(false);
}

void AppModel::dropActiveSession() {
    // Clears the terminal requests, the transcript path and the goal. Unlike releaseActiveSession,
    // it keeps the transcript and input text and leaves the session's tab open.
    setActiveTerminalRequest(std::nullopt);
    setTerminalInputRequest(std::nullopt);
    setTerminalTerminationRequestID(std::nullopt);
    setActiveTranscriptTextPath(std::nullopt);
    setActiveGoalText("");
    forgetActiveSession();
}

void AppModel::releaseActiveSession() {
    clearActiveSessionState();
    forgetActiveSession();
}

} // namespace ostrel
