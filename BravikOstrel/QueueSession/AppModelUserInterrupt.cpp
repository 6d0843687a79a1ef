/*
 * Handles the ways a session ends other than on its own: a terminal failure, a user interrupt, a
 * pause of the queue and a closed tab. A resume tab ends with its attempt marked failed and its
 * tab closed. For the active queue session, the shown list of items changes at once through
 * applyLocalCancellation, and the store and backend follow in tasks started afterwards.
 * handleUserInterrupt and pauseQueue set manualQueueStopSessionID_ first, so that the agent's
 * exit, in handleRunnerExited, does not advance the queue; pauseQueue clears that mark again once
 * its own work is done.
 */
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

#include <algorithm>

namespace ostrel {
void AppModel::handleRunnerFailed(const Uuid& sessionID, const std::string& message,
                                  TimePoint date) {
    const std::string banner = "[Terminal failed: " + message + "]";
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID);
        tab && tab->kind() == TerminalTab::Kind::resume) {
        tab->appendBanner(banner);
        setErrorMessage(message);
        if (tab->attemptID && sessionAttemptRepository_) {
            storeAttemptFailure(*tab->attemptID, message, date); // its failure is dropped
        }
        // A failure of a running session is a transcript that could not be written: the
        // agent runs on unless it is ended with its tab.
        terminalTabs_.closeTab(tab->id(), true, true);
        return;
    }
    // Past this point only the active queue session reacts; a failure of any other session is
    // dropped.
    if (!isActiveSession(sessionID)) {
        return;
    }
    appendSessionBanner(sessionID, banner);
    setErrorMessage(message);
    // The failure is handled like a time-out, with the terminal's message as the reason: the
    // attempt and item are stored failed, the tab closes and the queue advances. It runs as a task
    // because this handler is not a coroutine.
    if (activeAttemptID_ && activeSessionQueueItemID_ && activeSessionID_ == sessionID) {
        startTask("terminal failure", [this, itemID = *activeSessionQueueItemID_,
                                       attemptID = *activeAttemptID_, message, date] {
            return handleSessionTimeout(itemID, attemptID, message, date);
        });
    }
}

void AppModel::handleUserInterrupt(const Uuid& sessionID, TimePoint at) {
    const auto tab = terminalTabs_.tabForSessionID(sessionID);
    if (tab && tab->kind() == TerminalTab::Kind::resume) {
        tab->manualStopRequested = true;
        if (tab->attemptID && sessionAttemptRepository_) {
            storeAttemptFailure(*tab->attemptID, "interrupted by user", at); // dropped as well
        }
        terminalTabs_.closeTab(tab->id(), true, true);
        return;
    }
    if (tab) {
        tab->manualStopRequested = true;
    }
    if (!isActiveSession(sessionID)) {
        return;
    }
    // This is set before the checks below. Even with no completion watch, this session's exit then
    // counts as stopped by the user and does not start the next item.
    manualQueueStopSessionID_ = sessionID;
    completionAdvanceFallbackTask_.reset();
    if (!activeCompletionState_ || activeCompletionState_->sessionID != sessionID ||
        !activeSessionQueueItemID_) {
        return;
    }
    const Uuid itemID = *activeSessionQueueItemID_;
    // An item the list already shows cancelled is left as it is, so no second cancellation task
    // starts for it.
    if (const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
        item != queueItems_.end() && item->status == QueueItemStatus::cancelled) {
        return;
    }
    const std::string bugID = activeCompletionState_->bugID;
    // The task runs after this handler returns, so the values it needs are copied now, before the
    // watch is reset.
    const std::optional<Uuid> attemptID = activeAttemptID_;
    const bool reviewFollowUp = isReviewFollowUp(itemID);
    applyLocalCancellation(itemID, bugID, at);
    // Resetting the watch, its poll and its watchdog keeps a completion or a time-out from being
    // recorded for an item now cancelled.
    activeCompletionState_.reset();
    completionPollTask_.reset();
    timeoutWatchdogTask_.reset();
    startTask("queue session interruption", [this, itemID, attemptID, bugID, at, reviewFollowUp] {
        return cancelInterruptedSession(itemID, attemptID, bugID, at, reviewFollowUp);
    });
    // The tab closes with its agent; the stopped session stays named, so that its exit does not
    // move the queue on.
    releaseActiveSession();
}

void AppModel::applyLocalCancellation(const Uuid& queueItemID, std::string_view bugID,
                                      TimePoint at) {
    // Works on a copy and sets the whole list in one call. Every item whose status is not terminal
    // is renumbered 0, 1, 2 and on in list order, which closes the gaps that terminal items leave.
    auto items = queueItems_;
    if (const auto item = std::ranges::find(items, queueItemID, &BugQueueItem::id);
        item != items.end()) {
        item->status = QueueItemStatus::cancelled;
        item->activeSessionID.reset();
        item->cancelledAt = at;
        item->errorMessage.reset();
        std::int64_t position = 0;
        for (BugQueueItem& each : items) {
            if (!isTerminal(each.status)) {
                each.queuePosition = position++;
            }
        }
        setQueueItems(std::move(items));
    }
    // The bug leaves the listing even when its item is not in the local list.
    dropListedBug(bugID);
}

// Each failure becomes an error message instead of an exception, so a caller that has already
// cancelled locally goes on. On success, the listing is refreshed to show the bug's new status.
QCoro::Task<> AppModel::moveBugToInvestigateAfterLocalCancel(std::string bugID) {
    const auto backend = client();
    if (!backend) {
        setErrorMessage("Cancelled locally, but could not move the bug to INVESTIGATE because the "
                        "backend client is unavailable.");
        co_return;
    }
    std::optional<std::string> failure;
    try {
        co_await changeBugStatus(*backend, bugID, "investigate");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        setErrorMessage("Cancelled locally, but failed to move the bug to INVESTIGATE: " +
                        *failure);
        co_return;
    }
    co_await refresh();
}

// The backend move comes first and is skipped for a review follow-up. If the store then fails, the
// bug stays in investigate, and the error is shown with the local cancellation kept.
QCoro::Task<> AppModel::cancelInterruptedSession(Uuid queueItemID, std::optional<Uuid> attemptID,
                                                 std::string bugID, TimePoint at,
                                                 bool isReviewFollowUp) {
    if (!isReviewFollowUp) {
        co_await moveBugToInvestigateAfterLocalCancel(bugID);
    }
    try {
        if (queueManager_) {
            co_await storeCancellation(queueItemID);
        }
        if (attemptID && sessionAttemptRepository_) {
            co_await storeAttemptFailure(*attemptID, "interrupted by user", at);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(std::string("Cancelled locally, but failed to persist cancellation: ") +
                        error.what());
    }
}

QCoro::Task<> AppModel::pauseQueue() {
    // With no queue session yet, a start that is under way is asked to stop as paused instead.
    if (!hasActiveQueueSession()) {
        if (const auto start = queueStartUnderWay_.lock()) {
            start->stop = QueueStartUnderWay::Stop::paused;
        }
        co_return;
    }
    const Uuid sessionID = *activeSessionID_;
    const Uuid itemID = *activeSessionQueueItemID_;
    manualQueueStopSessionID_ = sessionID;
    completionAdvanceFallbackTask_.reset();
    completionPollTask_.reset();
    timeoutWatchdogTask_.reset();
    initialPromptSendTask_.reset();
    const std::optional<Uuid> attemptID = activeAttemptID_;
    std::optional<std::string> bugID;
    if (activeCompletionState_) {
        bugID = activeCompletionState_->bugID;
    } else if (const auto item = std::ranges::find(queueItems_, itemID, &BugQueueItem::id);
               item != queueItems_.end()) {
        bugID = item->bugID;
    }
    // The conversation is looked for before the watch is reset and the item stored as resumable
    // next, so a conversation found now is stored with the session, item and attempt first.
    co_await captureCodexSessionBeforePause(sessionID, itemID);
    activeCompletionState_.reset();
    try {
        if (attemptID && sessionAttemptRepository_) {
            co_await storeAttemptFailure(*attemptID, "paused by user", clock_());
        }
        if (queueManager_) {
            co_await storeResumableNext(itemID);
        }
        co_await reloadLocalState();
        setSelectedQueueItemID(itemID);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
    // The agent may have exited meanwhile, its exit letting go of the session.
    if (activeSessionID_ == sessionID) {
        releaseActiveSession();
    }
    if (manualQueueStopSessionID_ == sessionID) {
        manualQueueStopSessionID_.reset();
    }
    if (bugID) {
        startBugReselection(*bugID);
    }
}

QCoro::Task<> AppModel::captureCodexSessionBeforePause(Uuid sessionID, Uuid queueItemID) {
    // Nothing to do when the conversation is already known or there is no attempt or request.
    // Otherwise there is one last look for the bug's conversation from the tab's start.
    if (activeCodexSessionID_ || !activeAttemptID_ || !activeTerminalRequest_) {
        co_return;
    }
    const Uuid attemptID = *activeAttemptID_;
    const auto tab = terminalTabs_.tabForSessionID(sessionID);
    if (!tab || tab->codexSessionID()) {
        co_return;
    }
    const auto found = co_await lastLookForAgentSessionOfBug(
        tab->bugID(), activeTerminalRequest_->repoPath, tab->startedAt(), queueItemID);
    if (found) {
        co_await storeCapturedCodexSession(*found, sessionID, queueItemID, attemptID);
    }
}

QCoro::Task<> AppModel::closeTerminalTab(std::shared_ptr<TerminalTab> tab) {
    // A queue tab goes through the user interrupt, which leaves the tab to close with its agent.
    // Any other tab has its attempt marked closed, ignoring a store failure, and then closes at
    // once.
    if (tab->kind() == TerminalTab::Kind::queue) {
        handleUserInterrupt(tab->sessionID(), clock_());
        // A queue tab whose session the model no longer holds has nobody else to close it.
        if (terminalTabs_.tabForSessionID(tab->sessionID()) == tab &&
            !tracksSession(tab->sessionID()) && !isActiveSession(tab->sessionID())) {
            terminalTabs_.closeTab(tab->id(), true, true);
        }
        co_return;
    }
    if (tab->attemptID && sessionAttemptRepository_) {
        try {
            co_await storeAttemptFailure(*tab->attemptID, "closed by user", clock_());
        } catch (const std::exception&) {
        }
    }
    terminalTabs_.closeTab(tab->id(), true, true);
}

} // namespace ostrel
