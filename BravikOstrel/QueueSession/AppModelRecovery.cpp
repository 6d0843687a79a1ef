#include "AppModel/AppModel.h"
#include "Backend/BackendError.h"
#include "Backend/BugID.h"
#include "QueueSession/AgentProcessFile.h"
#include "QueueSession/InterruptionStatus.h"

#include <algorithm>

namespace ostrel {
namespace {

// A bug deleted on the backend has no comments to find.
bool isNotFound(const BackendError& error) {
    return error.kind() == BackendError::Kind::server && error.status() == 404;
}

// Why the bug could not be moved back to "investigate", if it could not.
QCoro::Task<std::optional<std::string>> investigateFailure(BravikClient client, std::string bugID) {
    std::optional<std::string> failure;
    try {
        co_await AppModel::changeBugStatus(client, bugID, "investigate");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    co_return failure;
}

// Kills what the attempt's agent left running in its session when the run that started it was
// killed outright (a child that ignored the hang-up, or moved to a group of its own): it would
// go on working in the worktree while the item is settled or started again. The record is
// read once: what it showed is gone after the kill, and by a later launch its agent is long
// reaped.
void killLeftoversOfAttempt(const std::string& transcriptPath) {
    if (transcriptPath.empty()) {
        return;
    }
    const auto folder = std::filesystem::path(transcriptPath).parent_path();
    if (const auto agent = AgentProcessFile::read(folder)) {
        killSessionLeftovers({*agent});
    }
    AgentProcessFile::remove(folder);
}

} // namespace

QCoro::Task<std::optional<std::string>>
AppModel::reconcileInterruptedSessions(BravikClient client) {
    if (!queueRepository_ || !sessionAttemptRepository_ || !queueManager_) {
        co_return std::nullopt;
    }
    // A second recovery beside it would settle the same items again.
    const auto entered = recovery_.tryEnter();
    if (!entered) {
        co_return std::nullopt;
    }
    // The items whose session the last stop cut off: starting, running or finishing. Only
    // those are read; a long history stays on disk.
    const std::vector<BugQueueItem> items = co_await Tasks::run(
        Worker::store,
        [](QueueRepository& repository) { return repository.items(reorderLockedStatuses); },
        *queueRepository_);

    // A backend failure of one item is shown and leaves that item for the next recovery.
    std::optional<std::string> unsettled;
    const auto report = [&](const std::string& message) {
        setErrorMessage(message);
        unsettled = message;
    };
    for (const BugQueueItem& item : items) {
        const auto attempt = co_await Tasks::run(
            Worker::store,
            [](SessionAttemptRepository& attempts, const Uuid& itemID) {
                return attempts.latestAttempt(itemID);
            },
            *sessionAttemptRepository_, item.id);
        if (!attempt) {
            co_await storeItemFailure(item.id, "interrupted");
            continue;
        }
        // An agent of this run (a sign-in again) is left to the session's own end.
        if (!terminalTabs_.runner()->startedAgent(attempt->id)) {
            co_await Tasks::run(Worker::pool, killLeftoversOfAttempt, attempt->transcriptANSIPath);
        }
        // Only an item past its completion may trust the attempt's comment: a running item
        // whose attempt has one was cut off between the two marks, and its outcome is read
        // again from the comment.
        if (item.status == QueueItemStatus::codexCompleted && attempt->completionCommentID) {
            co_await storeItemCompletion(item.id, *attempt->completionCommentID);
            continue;
        }

        const CompletionPollState state{attempt->id, item.id, item.bugID, attempt->startedAt,
                                        std::nullopt};
        std::optional<CompletionDetection> detection;
        std::optional<std::string> fetchFailure;
        try {
            const auto comments = co_await Tasks::run(
                Worker::pool,
                [](const BravikClient& bravik, const std::string& bugID) {
                    return bravik.fetchComments(bugID);
                },
                client, item.bugID);
            detection = CompletionDetector::detectOutcome(comments, state);
        } catch (const BackendError& error) {
            if (!isNotFound(error)) {
                fetchFailure = error.what();
            }
        } catch (const std::exception& error) {
            fetchFailure = error.what();
        }
        if (fetchFailure) {
            report(*fetchFailure);
            continue;
        }

        if (detection) {
            co_await storeAttemptCompletion(attempt->id, detection->comment, clock_());
            if (detection->outcome == CompletionOutcome::completed) {
                co_await storeItemCompletion(item.id, detection->comment.id);
                continue;
            }
            if (const auto failure = co_await investigateFailure(client, item.bugID)) {
                report(*failure);
                continue;
            }
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
                   const Uuid& commentID) { manager->markAwaitingUserInput(itemID, commentID); },
                queueManager_, item.id, detection->comment.id);
            continue;
        }

        if (attempt->exitCode && isInterruptionStatus(*attempt->exitCode)) {
            co_await storeCancellation(item.id);
            dropListedBug(item.bugID);
            if (item.goalFlow != QueueItemGoalFlow::fixBug) {
                continue;
            }
            if (const auto failure = co_await investigateFailure(client, item.bugID)) {
                report("Cancelled interrupted bug locally, but failed to move it to INVESTIGATE: " +
                       *failure);
            }
            continue;
        }

        const std::optional<Uuid> resumable = co_await resumableCodexSessionID(item, *attempt);
        if (!resumable) {
            co_await storeAttemptFailure(attempt->id, "interrupted", clock_());
            co_await storeItemFailure(item.id, "interrupted");
            continue;
        }
        if (item.codexSessionID != resumable) {
            co_await storeItemCodexSession(item.id, *resumable, true);
        }
        if (!attempt->codexSessionID) {
            co_await storeAttemptCodexSession(attempt->id, *resumable);
        }
        co_await storeAttemptFailure(attempt->id, "interrupted; resumable", clock_());
        co_await Tasks::run(
            Worker::store,
            [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID) {
                manager->markResumable(itemID);
            },
            queueManager_, item.id);
    }
    recoveryPending_ = false;
    co_return unsettled;
}

QCoro::Task<> AppModel::settleOwedRecovery(BravikClient client) {
    if (!recoveryPending_) {
        co_return;
    }
    if (auto unsettled = co_await reconcileInterruptedSessions(std::move(client))) {
        setErrorMessage(std::move(unsettled));
    }
}

QCoro::Task<bool> AppModel::recoveredBeforeStart() {
    if (const auto backend = client()) {
        co_await settleOwedRecovery(*backend);
    }
    if (recoveryPending_) {
        setErrorMessage("The sessions that the last run cut off are being settled; start again "
                        "once they are.");
    }
    co_return !recoveryPending_;
}

} // namespace ostrel
