#include "AppModel/AppModel.h"
#include "QueueSession/SessionPreferences.h"

namespace ostrel {

std::chrono::milliseconds AppModel::preferenceWait(std::chrono::duration<double> seconds) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(seconds.count() *
                                                                 timing_.preferenceSecond);
}

SessionTimeoutSettings AppModel::timeoutSettings() const {
    const double scale = std::chrono::duration<double>(timing_.preferenceSecond).count();
    return SessionTimeoutSettings{
        SessionPreferences::idleTimeout(defaults_->number(PreferenceKey::idleTimeoutMinutes))
                .count() *
            scale,
        SessionPreferences::postExitCommentGrace(
            defaults_->number(PreferenceKey::postExitCommentGraceSeconds))
                .count() *
            scale};
}

void AppModel::startTimeoutWatchdog(CompletionPollState state, Uuid attemptID, Uuid queueItemID) {
    timeoutWatchdogTask_ =
        startTask("timeout watchdog", [this, state, attemptID, queueItemID]() -> QCoro::Task<> {
            for (;;) {
                if (!activeCompletionState_ ||
                    activeCompletionState_->sessionID != state.sessionID) {
                    co_return;
                }
                const SessionTimeoutState timeoutState{state.startedAt, activeLastOutputAt_,
                                                       activeLastCommentPollWithNewCommentAt_,
                                                       activeExitedAt_, activeExitCode_};
                const TimePoint now = clock_();
                if (const auto decision =
                        SessionTimeoutEvaluator::decision(now, timeoutState, timeoutSettings())) {
                    // In a task of its own: the failure ends this watchdog, and must not be
                    // cut short with it.
                    startTask("session time-out", [this, queueItemID, attemptID,
                                                   reason = failureReason(*decision), now]() {
                        return handleSessionTimeout(queueItemID, attemptID, reason, now);
                    });
                    co_return;
                }
                co_await Tasks::sleep(preferenceWait(SessionPreferences::watchdogInterval(
                    defaults_->integer(PreferenceKey::timeoutWatchdogIntervalSeconds))));
            }
        });
}

QCoro::Task<> AppModel::handleSessionTimeout(Uuid queueItemID, Uuid attemptID, std::string reason,
                                             TimePoint at) {
    // The time-out takes the session before its first await, as a completion handling does:
    // a completion found meanwhile is then not recorded as well.
    const bool tracked = tracksSession(attemptID) || activeAttemptID_ == attemptID;
    if (tracked) {
        activeCompletionState_.reset();
        activeAttemptID_.reset();
        completionPollTask_.reset();
    }
    try {
        if (sessionAttemptRepository_) {
            co_await storeAttemptFailure(attemptID, reason, at);
        }
        if (queueManager_) {
            co_await storeItemFailure(queueItemID, reason);
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    // A queue session's attempt shares its id. Only the failed session's tab closes and only
    // its fields go: by now the next session may have started.
    if (const auto tab = terminalTabs_.tabForSessionID(attemptID)) {
        terminalTabs_.closeTab(tab->id(), true, true);
    }
    if (tracked &&
        (activeSessionID_ == attemptID || (!activeSessionID_ && !activeCompletionState_))) {
        dropActiveSession();
    }
    try {
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    co_await advanceQueue();
}

} // namespace ostrel
