#include "Agent/CodexSessionResolver.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Runtime/Logging.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace ostrel {
namespace {

BackgroundJob<std::optional<Uuid>> canonicalSessionID(const SessionAttemptRepository& repository,
                                                      const std::string& bugID) {
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const std::string& id) {
            return attempts.canonicalCodexSessionID(id);
        },
        repository, bugID);
}

} // namespace

QCoro::Task<std::optional<Uuid>> AppModel::resolvedCodexSessionID(std::string bugID) {
    const std::string id = BugID::normalized(bugID);
    if (const auto tab = terminalTabs_.tabForBugID(id); tab && tab->codexSessionID()) {
        co_return tab->codexSessionID();
    }
    if (sessionAttemptRepository_) {
        std::optional<Uuid> canonical;
        std::optional<std::string> failure;
        try {
            canonical = co_await canonicalSessionID(*sessionAttemptRepository_, id);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            setErrorMessage(*failure);
            co_return std::nullopt;
        }
        if (canonical) {
            co_return canonical;
        }
    }
    if (detailShowsBug(id) && selectedDetailCodexSessionID_) {
        co_return selectedDetailCodexSessionID_;
    }
    const auto item = std::find_if(queueItems_.begin(), queueItems_.end(),
                                   [&](const auto& candidate) { return candidate.bugID == id; });
    if (item != queueItems_.end()) {
        co_return item->codexSessionID;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Uuid>> AppModel::resumableCodexSessionID(BugQueueItem item,
                                                                   SessionAttemptRecord attempt) {
    if (sessionAttemptRepository_) {
        std::optional<Uuid> canonical;
        try {
            canonical = co_await canonicalSessionID(*sessionAttemptRepository_, item.bugID);
        } catch (const std::exception& error) {
            setErrorMessage(error.what());
        }
        if (canonical) {
            co_return canonical;
        }
    }
    if (item.codexSessionID) {
        co_return item.codexSessionID;
    }
    if (attempt.codexSessionID) {
        co_return attempt.codexSessionID;
    }
    std::optional<CodexSessionRecord> found;
    try {
        found = co_await lookForAgentSessionOfBug(item.bugID, attempt.repoPath, attempt.startedAt);
    } catch (const std::exception&) {
        // Unknown is not resumable; the look left the conversation to this bug all the same.
    }
    co_return found ? std::optional(found->id) : std::nullopt;
}

QCoro::Task<std::optional<CodexSessionRecord>>
AppModel::lastLookForAgentSessionOfBug(std::string bugID, std::string workingDirectory,
                                       TimePoint startedAt, std::optional<Uuid> queueItemID) {
    std::optional<CodexSessionRecord> found;
    std::optional<std::string> failure;
    try {
        found = co_await lookForAgentSessionOfBug(bugID, std::move(workingDirectory), startedAt);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) {
        co_return found;
    }
    // The banner goes with the queue's next step: the log and the item's audit trail keep it.
    const std::string message = "The Codex session of bug " + BugID::normalized(bugID) +
                                " was not stored: looking for it failed (" + *failure + ").";
    setErrorMessage(message);
    Log::app().warn("{}", message);
    if (queueItemID && queueManager_) {
        try {
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
                   const std::string& text) {
                    manager->recordCodexSessionLookupFailure(itemID, text);
                },
                queueManager_, *queueItemID, message);
            co_await reloadLocalState();
        } catch (const std::exception&) {
            // The banner and the log say it all the same.
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CodexSessionRecord>>
AppModel::lookForAgentSessionOfBug(std::string bugID, std::string workingDirectory,
                                   TimePoint startedAt) const {
    const std::string bug = BugID::normalized(bugID);
    const TimePoint now = clock_();
    std::set<Uuid> heldByOtherBugs = co_await Tasks::run(
        Worker::store,
        [](std::optional<QueueRepository>& items, std::optional<SessionAttemptRepository>& attempts,
           const std::string& id) {
            std::set<Uuid> held;
            if (items) {
                std::ranges::copy(items->codexSessionIDsOfOtherBugs(id),
                                  std::inserter(held, held.end()));
            }
            if (attempts) {
                std::ranges::copy(attempts->codexSessionIDsOfOtherBugs(id),
                                  std::inserter(held, held.end()));
            }
            return held;
        },
        queueRepository_, sessionAttemptRepository_, bug);
    // On a worker of its own, one look at a time, in order: a look that waits for the agent's
    // lock holds up no store job, and no look of another bug comes between a look that could
    // not read and its record. An id that another capture stores between the read above and
    // the look goes unseen, as it would if stored just after the look; the claim that must
    // come before the next bug's capture is awaited before that bug starts (see
    // AppModelSessionExit.cpp).
    co_return co_await Tasks::run(
        Worker::agentDatabase,
        [](const FileLocations::Environment& environment,
           const std::shared_ptr<CodexSessionLooks>& looks, const std::string& id,
           const std::string& cwd, TimePoint since, const std::set<Uuid>& held, TimePoint at) {
            return looks->look(id, cwd, since, held,
                               CodexSessionResolver::stateDatabasePath(environment), at);
        },
        environment_, codexSessionLooks_, bug, std::move(workingDirectory), startedAt,
        std::move(heldByOtherBugs), now);
}

} // namespace ostrel
