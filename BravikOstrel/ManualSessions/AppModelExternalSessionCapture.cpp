#include "AppModel/AppModel.h"

namespace ostrel {

QCoro::Task<> AppModel::captureExternalManualSession(Uuid itemID, Uuid sessionID, std::string bugID,
                                                     std::string workingDirectory,
                                                     TimePoint startedAt) {
    std::optional<Uuid> found;
    for (int look = 0; look < timing_.externalSessionCaptureLooks && !found; ++look) {
        found = co_await lookForAgentSession(environment_, workingDirectory, startedAt);
        if (!found) {
            co_await Tasks::sleep(timing_.externalSessionCapturePause);
        }
    }
    const auto leavePending = [this, &bugID] {
        auto pending = pendingExternalManualSessionBugIDs_;
        pending.erase(bugID);
        setPendingExternalManualSessionBugIDs(std::move(pending));
    };

    if (!found) {
        if (queueRepository_) {
            try {
                co_await storeQueueEvent(itemID, "manualExternalSessionCaptureTimedOut",
                                         "Started a manual terminal session, but Ostrel could "
                                         "not detect the Codex session ID.",
                                         sessionID);
            } catch (const std::exception&) {
                // The message below says it all the same.
            }
        }
        setErrorMessage("Started the manual session in " +
                        std::string(title(externalTerminalApp_)) +
                        ", but could not detect its Codex session ID.");
        leavePending();
        co_return;
    }

    try {
        if (queueManager_) {
            // An item that already has another agent session keeps it.
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& item,
                   const Uuid& codexSession) {
                    manager->setCodexSession(item, codexSession, false);
                },
                queueManager_, itemID, *found);
        }
        if (sessionAttemptRepository_) {
            co_await Tasks::run(
                Worker::store,
                [](SessionAttemptRepository& attempts, const Uuid& attempt,
                   const Uuid& codexSession) { attempts.setCodexSession(attempt, codexSession); },
                *sessionAttemptRepository_, sessionID, *found);
        }
        if (queueRepository_) {
            const std::string metadata = "{\"codex_session_id\":\"" + found->toString() + "\"}";
            co_await storeQueueEvent(itemID, "manualExternalSessionCaptured",
                                     "Stored Codex session for manual terminal resume.", sessionID,
                                     metadata);
        }
        co_await reloadLocalState();
        if (detailShowsBug(bugID)) {
            setSelectedDetailCodexSessionID(found);
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
    leavePending();
}

} // namespace ostrel
