#include "Agent/CodexSessionResolver.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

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
                                       TimePoint startedAt) {
    std::optional<CodexSessionRecord> found;
    std::optional<std::string> failure;
    try {
        found = co_await lookForAgentSessionOfBug(bugID, std::move(workingDirectory), startedAt);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        setErrorMessage("The Codex session of bug " + BugID::normalized(bugID) +
                        " was not stored: looking for it failed (" + *failure + ").");
    }
    co_return found;
}

BackgroundJob<std::optional<CodexSessionRecord>>
AppModel::lookForAgentSessionOfBug(std::string bugID, std::string workingDirectory,
                                   TimePoint startedAt) const {
    // On the store's worker, which runs one job at a time: no capture can store an id
    // between this job's reading of the ids other bugs hold and its look at the agent's rows,
    // and no look of another bug comes between a look that could not read and its record.
    return Tasks::run(
        Worker::store,
        [](const FileLocations::Environment& environment, std::optional<QueueRepository>& items,
           std::optional<SessionAttemptRepository>& attempts,
           const std::shared_ptr<CodexSessionLooks>& looks, const std::string& bug,
           const std::string& cwd, TimePoint since,
           TimePoint now) -> std::optional<CodexSessionRecord> {
            std::set<Uuid> heldByOtherBugs;
            if (items) {
                std::ranges::copy(items->codexSessionIDsOfOtherBugs(bug),
                                  std::inserter(heldByOtherBugs, heldByOtherBugs.end()));
            }
            if (attempts) {
                std::ranges::copy(attempts->codexSessionIDsOfOtherBugs(bug),
                                  std::inserter(heldByOtherBugs, heldByOtherBugs.end()));
            }
            return looks->look(bug, cwd, since, heldByOtherBugs,
                               CodexSessionResolver::stateDatabasePath(environment), now);
        },
        environment_, queueRepository_, sessionAttemptRepository_, codexSessionLooks_,
        BugID::normalized(bugID), std::move(workingDirectory), startedAt, clock_());
}

} // namespace ostrel
