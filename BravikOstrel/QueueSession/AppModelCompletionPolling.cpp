#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "QueueSession/SessionPreferences.h"

#include <algorithm>

namespace ostrel {

void AppModel::startCompletionPolling(CompletionPollState state, Uuid attemptID) {
    startCompletionPollLoop(std::move(state), attemptID, false);
}

void AppModel::startCompletionPollLoop(CompletionPollState state, Uuid attemptID, bool waitFirst) {
    activeCompletionState_ = state;
    completionPollTask_ = startTask("completion poll", [this, state, attemptID, waitFirst]() {
        return runCompletionPollLoop(state, attemptID, waitFirst);
    });
}

QCoro::Task<> AppModel::runCompletionPollLoop(CompletionPollState state, Uuid attemptID,
                                              bool waitFirst) {
    for (bool wait = waitFirst;; wait = true) {
        if (wait) {
            // Read before every wait: a change applies from the next one on.
            co_await Tasks::sleep(preferenceWait(SessionPreferences::commentPollInterval(
                defaults_->integer(PreferenceKey::commentPollIntervalSeconds))));
        }
        if (co_await completionCycle(state, attemptID)) {
            co_return;
        }
    }
}

QCoro::Task<bool> AppModel::completionCycle(CompletionPollState state, Uuid attemptID) {
    if (!activeCompletionState_ || activeCompletionState_->sessionID != state.sessionID) {
        co_return true;
    }
    const auto backend = client();
    if (!backend) {
        co_return true;
    }
    std::optional<CompletionDetection> detection;
    try {
        detection = co_await fetchCompletionDetection(state, *backend);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    if (!detection) {
        setErrorMessage(std::nullopt);
        co_return false;
    }
    co_return co_await handleCompletionDetection(*detection, state, attemptID);
}

QCoro::Task<std::optional<CompletionDetection>>
AppModel::fetchCompletionDetection(CompletionPollState state, BravikClient backend) {
    const auto comments = co_await Tasks::run(
        Worker::pool,
        [](const BravikClient& bravik, const std::string& bugID) {
            return bravik.fetchComments(bugID);
        },
        backend, state.bugID);
    const auto newest = std::ranges::max_element(comments, {}, &BKCommentDTO::createdAt);
    // Only while the session is still the watched one: the time feeds its idle time-out.
    if (newest != comments.end() && activeCompletionState_ &&
        activeCompletionState_->sessionID == state.sessionID &&
        (!activeLastCommentPollWithNewCommentAt_ ||
         newest->createdAt > *activeLastCommentPollWithNewCommentAt_)) {
        activeLastCommentPollWithNewCommentAt_ = newest->createdAt;
    }
    co_return CompletionDetector::detectOutcome(comments, state);
}

QCoro::Task<> AppModel::checkCompletionOnce(CompletionPollState state, Uuid attemptID) {
    co_await completionCycle(state, attemptID);
}

QCoro::Task<bool> AppModel::handleCompletionDetection(CompletionDetection detection,
                                                      CompletionPollState state, Uuid attemptID) {
    if (!activeCompletionState_ || activeCompletionState_->sessionID != state.sessionID) {
        co_return true;
    }
    // Monitoring stops while the detection is handled. The poll task may be the one running
    // this: its handle is taken out, not cancelled, so that a pause or sign-out leaves the
    // handling be, and is given back should a step fail.
    activeCompletionState_.reset();
    activeAttemptID_.reset();
    TaskHandle poll = std::move(completionPollTask_);
    timeoutWatchdogTask_.reset();

    // Everything is recorded before the agent is asked to exit: a failure then leaves the
    // agent watched, and the next poll cycle finds the comment again and goes on.
    try {
        co_await recordCompletion(detection, state, attemptID);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        keepWatchingAfterFailedHandling(state, attemptID, std::move(poll));
        co_return false;
    }
    completionProgress_.reset();

    // Once the agent is asked to exit, its exit (or the fallback) moves the queue on, also when
    // it exits while this handling still waits below.
    const bool exitRequested = activeSessionID_ == state.sessionID;
    if (exitRequested) {
        requestCodexExit(state.sessionID);
        scheduleCompletionAdvanceFallback(state.sessionID, state.bugID);
    } else if (!activeSessionID_) {
        // The agent exited before: what its exit left of the session goes now. Not when
        // another session has started meanwhile: the fields are that one's.
        forgetActiveSession();
    }
    try {
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what()); // the list is stale; the queue still moves on
    }
    if (exitRequested) {
        co_return true;
    }
    if (manualQueueStopSessionID_ == state.sessionID) {
        manualQueueStopSessionID_.reset();
        co_return true;
    }
    co_await advanceQueue();
    co_return true;
}

QCoro::Task<> AppModel::recordCompletion(CompletionDetection detection, CompletionPollState state,
                                         Uuid attemptID) {
    CompletionProgress progress{state.sessionID};
    if (completionProgress_ && completionProgress_->sessionID == state.sessionID) {
        progress = *completionProgress_;
    }
    const BKCommentDTO& comment = detection.comment;
    const auto done = [&](bool CompletionProgress::*step) {
        progress.*step = true;
        completionProgress_ = progress;
    };
    if (!progress.attemptMarked) {
        if (sessionAttemptRepository_) {
            co_await storeAttemptCompletion(attemptID, comment, clock_());
            passRoadPoint("attemptCompleted");
        }
        done(&CompletionProgress::attemptMarked);
    }
    if (!progress.outcomeMarked) {
        if (detection.outcome == CompletionOutcome::completed) {
            if (queueManager_) {
                co_await Tasks::run(
                    Worker::store,
                    [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
                       const Uuid& commentID) { manager->markCodexCompleted(itemID, commentID); },
                    queueManager_, state.queueItemID, comment.id);
                passRoadPoint("codexCompleted");
            }
            done(&CompletionProgress::outcomeMarked);
            co_await reloadLocalState();
        } else {
            // A review follow-up keeps its status; without a client the move is skipped.
            const auto backend = client();
            if (!isReviewFollowUp(state.queueItemID) && backend) {
                co_await changeBugStatus(*backend, state.bugID, "investigate");
            }
            dropListedBug(state.bugID);
            done(&CompletionProgress::outcomeMarked);
        }
    }
    if (!progress.itemMarked) {
        if (queueManager_) {
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
                   const Uuid& commentID, CompletionOutcome outcome) {
                    if (outcome == CompletionOutcome::investigate) {
                        manager->markAwaitingUserInput(itemID, commentID);
                    } else {
                        manager->markCompleted(itemID, commentID);
                    }
                },
                queueManager_, state.queueItemID, comment.id, detection.outcome);
        }
        done(&CompletionProgress::itemMarked);
    }
}

void AppModel::keepWatchingAfterFailedHandling(const CompletionPollState& state,
                                               const Uuid& attemptID, TaskHandle poll) {
    if (activeCompletionState_ || (activeSessionID_ && *activeSessionID_ != state.sessionID)) {
        return;
    }
    activeCompletionState_ = state;
    activeAttemptID_ = attemptID;
    if (poll.isRunning()) {
        completionPollTask_ = std::move(poll);
    } else {
        startCompletionPollLoop(state, attemptID, true);
    }
    startTimeoutWatchdog(state, attemptID, state.queueItemID);
}

} // namespace ostrel
