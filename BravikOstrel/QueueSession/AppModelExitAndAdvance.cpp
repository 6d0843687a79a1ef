/*
 * Ends a finished agent session and moves the queue on to its next item. requestCodexExit types an
 * exit command into the agent's terminal, and after timing_.forcedTermination it asks for a
 * termination if the session is still active. scheduleCompletionAdvanceFallback gives the session
 * a further window, then clears the session itself and advances. Every delayed step first checks
 * that activeSessionID_ still names its session, so an agent that has already exited turns these
 * timers into no-ops. advanceQueue starts the first startable item only when no session runs, no
 * completion is watched and no other start holds queueStart_.
 */
#include "Agent/TerminalInputEncoding.h"
#include "AppModel/AppModel.h"

namespace ostrel {

// The exit request is handed both to the model and to the session's tab, if one is open, with raw
// delivery so the encoded bytes are written as typed input rather than as a paste.
void AppModel::requestCodexExit(const Uuid& sessionID) {
    const TerminalInputRequest request{Uuid::random(),
                                       TerminalInputEncoding::dataForPTYWrite("/exit\n"),
                                       TerminalInputRequest::Delivery::raw};
    setTerminalInputRequest(request);
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID)) {
        tab->setPendingInputRequest(request);
    }
    terminalForceTerminationTask_ =
        startTask("forced termination", [this, sessionID]() -> QCoro::Task<> {
            co_await Tasks::sleep(timing_.forcedTermination);
            if (activeSessionID_ != sessionID) {
                co_return; // it has exited
            }
            const Uuid requestID = Uuid::random();
            setTerminalTerminationRequestID(requestID);
            if (const auto tab = terminalTabs_.tabForSessionID(sessionID)) {
                tab->setTerminationRequestID(requestID);
            }
        });
}

// Runs in two stages. After completionAdvanceFallback it requests a termination, and after
// fallbackRelease it clears the session itself. Each stage returns as soon as the session is no
// longer active.
void AppModel::scheduleCompletionAdvanceFallback(const Uuid& sessionID, std::string bugID) {
    completionAdvanceFallbackTask_ =
        startTask("completion advance fallback", [this, sessionID, bugID]() -> QCoro::Task<> {
            co_await Tasks::sleep(timing_.completionAdvanceFallback);
            if (activeSessionID_ != sessionID) {
                co_return;
            }
            setTerminalTerminationRequestID(Uuid::random());
            co_await Tasks::sleep(timing_.fallbackRelease);
            if (activeSessionID_ != sessionID) {
                co_return;
            }
            // Read before the session state is cleared below.
            const bool stoppedByUser = manualQueueStopSessionID_ == sessionID;
            // Closing the tab ends the agent, killed when it ignores the termination.
            clearActiveSessionState();
            // The handle is released rather than reset, so that nothing clearing it cancels the
            // coroutine still running these lines.
            completionAdvanceFallbackTask_.release(); // this task, which goes on
            forgetActiveSession();
            startBugReselection(bugID);
            // A user stop aimed at this session consumes its marker and leaves the queue where it
            // is.
            if (stoppedByUser) {
                manualQueueStopSessionID_.reset();
                co_return;
            }
            co_await advanceQueue();
        });
}

// The handle of this task is not kept. advanceQueue itself returns early if a session or a
// completion watch has started during the delay.
void AppModel::startPostExitAdvance() {
    startTask("post-exit advance", [this]() -> QCoro::Task<> {
        co_await Tasks::sleep(timing_.postExitAdvance);
        co_await advanceQueue();
    });
}

QCoro::Task<> AppModel::reselectBugTask(std::string bugID) {
    co_await selectBug(bugID, true);
}

void AppModel::startBugReselection(std::string bugID) {
    startTask("reselect bug", [this, bugID]() { return reselectBugTask(bugID); });
}

QCoro::Task<> AppModel::advanceQueue() {
    if (isSessionRunning_ || activeCompletionState_) {
        co_return;
    }
    // A start under way (the user's, or another advance) starts the session of this turn.
    const auto entered = queueStart_.tryEnter();
    if (!entered) {
        co_return;
    }
    // queueStartRecord returns the record shared by every start under way, so a pause written to
    // it by another path is seen in the check below.
    const auto start = queueStartRecord();
    bool recovered = false;
    try {
        recovered = co_await recoveredBeforeStart();
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    if (!recovered || start->stop == QueueStartUnderWay::Stop::paused) {
        co_return;
    }
    // Unlike the user's start, an advance takes the first startable item in queue order and
    // ignores the selection.
    if (const auto item = firstStartableQueueItem()) {
        co_await startThroughSetupGate(*item);
    }
}

} // namespace ostrel
