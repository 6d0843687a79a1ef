/*
 * Runs as a detached task started after an external terminal launch. It polls for the Codex
 * session of the bug, up to a set number of looks with a pause after each miss. It then either
 * stores the found session with a captured event, or stores a timeout event and shows an error. In
 * both outcomes it ends by taking the bug out of the pending set.
 */
#include "AppModel/AppModel.h"

namespace ostrel {

QCoro::Task<> AppModel::captureExternalManualSession(Uuid itemID, Uuid sessionID, std::string bugID,
                                                     std::string workingDirectory,
                                                     TimePoint startedAt) {
    std::optional<Uuid> found;
    // A look that throws counts as a miss and is followed by a pause too, as is the last look
    // before giving up.
    for (int look = 0; look < timing_.externalSessionCaptureLooks && !found; ++look) {
        std::optional<CodexSessionRecord> record;
        try {
            record = co_await lookForAgentSessionOfBug(bugID, workingDirectory, startedAt);
        } catch (const std::exception&) {
            // Not read: the next look reads again.
        }
        if (record) {
            found = record->id;
        } else {
            co_await Tasks::sleep(timing_.externalSessionCapturePause);
        }
    }
    const auto leavePending = [this, &bugID] {
        // The set is copied, changed and handed whole to the setter, which is also how the start
        // adds the bug.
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
        // The error is shown even when no queue repository exists or the timeout event failed to
        // store.
        setErrorMessage("Started the manual session in " +
                        std::string(title(externalTerminalApp_)) +
                        ", but could not detect its Codex session ID.");
        leavePending();
        co_return;
    }

    try {
        co_await storeCodexSession(itemID, sessionID, *found);
        if (queueRepository_) {
            const std::string metadata = "{\"codex_session_id\":\"" + found->toString() + "\"}";
            co_await storeQueueEvent(itemID, "manualExternalSessionCaptured",
                                     "Stored Codex session for manual terminal resume.", sessionID,
                                     metadata);
        }
        // Local state is reloaded before the detail is pointed at the session, and only if the
        // detail still shows this bug.
        co_await reloadLocalState();
        if (detailShowsBug(bugID)) {
            setSelectedDetailCodexSessionID(found);
        }
    } catch (const std::exception& error) {
        // A failure in storing, the event or the reload stops the remaining steps, but the bug
        // still leaves the pending set below.
        setErrorMessage(error.what());
    }
    leavePending();
}

} // namespace ostrel
